// Gives any QAbstractScrollArea the application's scrolling look: a
// zero-width Scroller as its vertical bar and a ScrollAreaKnob over the
// viewport's right edge, sized by the ratio of visible to total height and
// placed by the bar's value. A mix-in: the owner calls updateKnob whenever
// the viewport or the content may have changed size or position.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_KNOB_ENABLER_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_KNOB_ENABLER_H_

class QAbstractScrollArea;
class ScrollAreaKnob;

class ScrollAreaKnobEnabler {
 public:
  ScrollAreaKnobEnabler() = default;
  ScrollAreaKnobEnabler(const ScrollAreaKnobEnabler&) = delete;
  ScrollAreaKnobEnabler& operator=(const ScrollAreaKnobEnabler&) = delete;

  // Installs a new zero-width bar and a new knob in `area` (which owns
  // both); the previous knob is deleted.
  void setScrollArea(QAbstractScrollArea* area);
  // Recomputes the knob for content `contentHeight` pixels high: hidden
  // when the content fits, else sized and placed along the viewport.
  void updateKnob(int contentHeight);

  ScrollAreaKnob* knob() const { return knob_; }

 private:
  QAbstractScrollArea* area_ = nullptr;
  ScrollAreaKnob* knob_ = nullptr;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_SCROLL_AREA_KNOB_ENABLER_H_
