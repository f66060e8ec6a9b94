// The bar above every DoubleView: it shows the titles of the two visible
// views, one centred over each half, and offers Back and Home buttons in
// its left half. The DoubleView writes the titles. Each title keeps clear,
// on both of its sides, as many pixels as the larger of its half's two
// reserves (navigation buttons, action buttons), so that buttons shown in
// a half never cover its title.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_WIDGETS_NAVIGATION_BAR_H_
#define HARMOVANTA_QTDESKTOP_WIDGETS_NAVIGATION_BAR_H_

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QPushButton;

class NavigationBar : public QFrame {
  Q_OBJECT

 public:
  // The title reserves, in order.
  enum Reserve { kLeftNavigation = 0, kLeftAction, kRightNavigation, kRightAction };

  explicit NavigationBar(QWidget* parent = nullptr);

  // Store the title and repaint.
  void setLeftText(const QString& text);
  void setRightText(const QString& text);
  const QString& leftText() const { return leftText_; }
  const QString& rightText() const { return rightText_; }

  // Disables both buttons.
  void disableButtons();
  // Adds to each title reserve.
  void addTextReserves(int leftNavigation, int leftAction, int rightNavigation, int rightAction);
  int textReserve(Reserve reserve) const { return reserves_[reserve]; }

  // The bar's rectangle cut at half its width (integer division).
  QRect leftHalfRect() const;
  QRect rightHalfRect() const;
  // The halves shrunk on both sides by their larger reserve: where the
  // titles are drawn.
  QRect leftTextRect() const;
  QRect rightTextRect() const;

  QPushButton* backButton() const { return back_; }
  QPushButton* homeButton() const { return home_; }

 Q_SIGNALS:
  void back();
  void home();

 protected Q_SLOTS:
  void onBackButtonClicked();
  void onHomeButtonClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  virtual void drawLeftText(QPainter* painter);
  virtual void drawRightText(QPainter* painter);

  QWidget* leftPane() const { return leftPane_; }
  QWidget* rightPane() const { return rightPane_; }
  QHBoxLayout* leftLayout() const;
  QHBoxLayout* rightLayout() const;

 private:
  void layoutPanes();

  QWidget* leftPane_;
  QWidget* rightPane_;
  QPushButton* back_;
  QPushButton* home_;
  int reserves_[4] = {3, 3, 3, 3};
  QString leftText_;
  QString rightText_;
};

#endif  // HARMOVANTA_QTDESKTOP_WIDGETS_NAVIGATION_BAR_H_
