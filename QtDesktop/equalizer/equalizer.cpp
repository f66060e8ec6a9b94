#include "equalizer.h"

#include "placeholder_view.h"

equalizer::equalizer(QWidget* parent) : QFrame(parent) {
  title = QStringLiteral("Equalizer");
  setObjectName(QStringLiteral("equalizer"));
  fillPlaceholderView(this, title);
  setFixedSize(560, 260);
}
