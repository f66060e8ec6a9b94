#include "np_view.h"

#include "placeholder_view.h"

NPView::NPView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Now Playing");
  setObjectName(QStringLiteral("nPView"));
  fillPlaceholderView(this, title);
}
