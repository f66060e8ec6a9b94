// Preferences: The account and preferences dialog (one per process).
// For now the view shows its name in the theme's colours; its content
// grows here.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_
#define HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class Preferences : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit Preferences(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
  static Preferences* instance();
};

#endif  // HARMOVANTA_QTDESKTOP_PREFERENCES_PREFERENCES_H_
