// How the generator paints each kind of image named in the manifest.
#ifndef HARMOVANTA_QTDESKTOP_THEME_IMAGES_DRAWINGS_H_
#define HARMOVANTA_QTDESKTOP_THEME_IMAGES_DRAWINGS_H_

#include <QImage>
#include <QMap>
#include <QString>
#include <QVector>

#include "manifest.h"

// Paints every row of `rows` into `images` (by file name), each exactly of
// its row's size. The pieces of a sliced frame ("slice" rows of one family
// and variant) are cut from one master drawing, so that they meet without
// seams. False with a message for an unknown drawing or a family whose
// pieces do not fit together.
bool paintAll(const QVector<ManifestRow>& rows, QMap<QString, QImage>* images, QString* error);

#endif  // HARMOVANTA_QTDESKTOP_THEME_IMAGES_DRAWINGS_H_
