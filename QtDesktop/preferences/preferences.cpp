#include "preferences.h"

#include "placeholder_view.h"

Preferences::Preferences(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Account");
  setObjectName(QStringLiteral("preferences"));
  fillPlaceholderView(this, title);
}

Preferences* Preferences::instance() {
  static Preferences* dialog = new Preferences;
  return dialog;
}
