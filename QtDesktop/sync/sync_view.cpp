#include "sync_view.h"

#include "placeholder_view.h"

SyncView::SyncView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Sync");
  setObjectName(QStringLiteral("syncView"));
  fillPlaceholderView(this, title);
}
