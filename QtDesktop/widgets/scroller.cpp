/*
 * Sets up a vertical scroll bar whose style sheet pins its width to 0, while QScrollBar still
 * holds the range and value that the scroll area and the knob work with.
 */
#include "scroller.h"

#include "theme_manager.h"

namespace {

const char kStyleTemplate[] =
    "QScrollBar#scroller:vertical {\tborder: none;\tbackground: transparent;\tmin-width: "
    "0px;\tmax-width: 0px;}QScrollBar::handle:vertical {   border-image: url(%1);   "
    "border-top: 7px transparent;   border-bottom: 7px transparent;\tmin-height: "
    "20px;}QScrollBar#scroller::up-arrow:vertical, QScrollBar#scroller::down-arrow:vertical "
    "{\tmin-width: 0px;\tmax-width: 0px;\tmin-height: 0px;\tmax-height: 0px;\tbackground: "
    "none;}QScrollBar#scroller::add-page:vertical, QScrollBar#scroller::sub-page:vertical "
    "{\tbackground: transparent;}QScrollBar#scroller::add-line:vertical, "
    "QScrollBar#scroller::sub-line:vertical {\tbackground: transparent;}";

}  // namespace

Scroller::Scroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  // The name must match the #scroller selectors in the template; otherwise the zero-width rule
  // would not apply and the bar would take up room.
  setObjectName(QStringLiteral("scroller"));
  setStyleSheet(QString::fromLatin1(kStyleTemplate)
                    .arg(ThemeManager::instance()->imagePath(QStringLiteral("scrollbar_all.png"))));
}
