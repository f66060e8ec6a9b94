// The bar above every DoubleView: it shows the titles of the two visible
// views, one centred over each half, and reports its back and home
// requests. The DoubleView writes the titles.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_NAVIGATION_BAR_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_NAVIGATION_BAR_H_

#include <QFrame>
#include <QString>

class NavigationBar : public QFrame {
  Q_OBJECT

 public:
  explicit NavigationBar(QWidget* parent = nullptr);

  // Store the title and repaint.
  void setLeftText(const QString& text);
  void setRightText(const QString& text);
  const QString& leftText() const { return leftText_; }
  const QString& rightText() const { return rightText_; }

  // The bar's rectangle cut at half its width (integer division).
  QRect leftHalfRect() const;
  QRect rightHalfRect() const;

 Q_SIGNALS:
  void back();
  void home();

 protected Q_SLOTS:
  void onBackButtonClicked();
  void onHomeButtonClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  virtual void drawLeftText(QPainter* painter);
  virtual void drawRightText(QPainter* painter);

 private:
  QString leftText_;
  QString rightText_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_NAVIGATION_BAR_H_
