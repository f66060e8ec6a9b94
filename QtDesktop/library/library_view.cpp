#include "library_view.h"

#include "placeholder_view.h"

LibraryView::LibraryView(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Library");
  setObjectName(QStringLiteral("libraryView"));
  fillPlaceholderView(this, title);
}
