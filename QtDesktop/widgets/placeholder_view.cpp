/*
 * Turns a bare frame into a titled dark panel by giving it a palette, a label and a layout, which
 * the frame then owns.
 */
#include "placeholder_view.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "theme_manager.h"

void fillPlaceholderView(QFrame* view, const QString& name) {
  ThemeManager* theme = ThemeManager::instance();
  view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Without this the view would not fill itself with the Window colour set below.
  view->setAutoFillBackground(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, theme->color(QStringLiteral("darkBackground")));
  view->setPalette(palette);
  QLabel* label = new QLabel(name, view);
  label->setObjectName(QStringLiteral("placeholderTitle"));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(theme->font(QStringLiteral("welcomeTitle")));
  QPalette text = label->palette();
  text.setColor(QPalette::WindowText, theme->color(QStringLiteral("welcomeText")));
  label->setPalette(text);
  // A widget takes one layout only, so the view must not have one yet; call this once per view.
  QVBoxLayout* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
}
