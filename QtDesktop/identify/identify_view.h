// IdentifyView: The identify tab: songs recognised by their fingerprint.
// For now the view shows its name in the theme's colours; its content
// grows here.
//
// Threads: GUI thread only.
#ifndef HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_VIEW_H_
#define HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_VIEW_H_

#include <QFrame>
#include <QString>

#include "view_base.h"

class IdentifyView : public QFrame, public view_base {
  Q_OBJECT

 public:
  explicit IdentifyView(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  const QWidget* widget() const override { return this; }
};

#endif  // HARMOVANTA_QTDESKTOP_IDENTIFY_IDENTIFY_VIEW_H_
