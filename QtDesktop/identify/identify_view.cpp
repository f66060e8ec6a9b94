#include "identify_view.h"

#include "placeholder_view.h"

IdentifyView::IdentifyView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Identify");
  setObjectName(QStringLiteral("identifyView"));
  fillPlaceholderView(this, title);
}
