// equalizer: The equaliser panel that floats over the views.
// For now the view shows its name in the theme's colours; its content
// grows here.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_H_
#define HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class equalizer : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit equalizer(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
};

#endif  // HARMOVANTA_QTDESKTOP_EQUALIZER_EQUALIZER_H_
