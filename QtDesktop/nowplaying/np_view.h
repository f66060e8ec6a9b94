// NPView: The now-playing view: the current song, large, with its artwork.
// For now the view shows its name in the theme's colours; its content
// grows here.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_VIEW_H_
#define HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_VIEW_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class NPView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit NPView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
};

#endif  // HARMOVANTA_QTDESKTOP_NOWPLAYING_NP_VIEW_H_
