/*
 * Checks how TextWidget fits its text to its width: cut with an ellipsis when narrow, longer again
 * when widened, whole at its size hint. fullText() and sizeHint() must not depend on the cut.
 */
#include "text_widget.h"

#include <gtest/gtest.h>

#include "gui_test.h"

namespace {

TEST(TextWidgetTest, ElidesToItsWidthAndShowsMoreWhenWidened) {
  TextWidget label;
  const QString text = QStringLiteral("Some very long artist name that will not fit");
  label.resize(80, 20);
  label.setText(text);
  ASSERT_TRUE(gui_test::showAndActivate(&label));
  EXPECT_EQ(label.fullText(), text);
  const QString narrow = label.text();
  EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
  EXPECT_LT(narrow.size(), text.size());

  label.resize(160, 20);
  // Waits for the change, because the label elides anew only when its resize event arrives.
  ASSERT_TRUE(gui_test::waitUntil([&] { return label.text() != narrow; }));
  EXPECT_GT(label.text().size(), narrow.size());

  label.resize(label.fontMetrics().horizontalAdvance(text) + 10, 20);
  ASSERT_TRUE(gui_test::waitUntil([&] { return label.text() == text; }));
}

TEST(TextWidgetTest, SizeHintIsThatOfTheFullText) {
  TextWidget label;
  // Narrower than the text, so the label is elided while its hint must still measure the full
  // text.
  label.resize(30, 20);
  const QString text = QStringLiteral("Wider than thirty pixels");
  label.setText(text);
  EXPECT_EQ(label.sizeHint(),
            QSize(label.fontMetrics().horizontalAdvance(text), label.fontMetrics().height()));
}

// At its size hint's width every text shows whole, whatever its glyphs.
TEST(TextWidgetTest, AtItsSizeHintTheWholeTextShows) {
  for (const QString& text :
       {QStringLiteral("Generated"), QStringLiteral("Test Band"), QStringLiteral("Blue Hour"),
        QStringLiteral("fff"), QStringLiteral("Wolf"), QStringLiteral("y")}) {
    TextWidget label;
    label.setText(text);
    // Leaves no spare pixel: the case where the text's advance equals the room exactly.
    label.setFixedSize(label.sizeHint());
    ASSERT_TRUE(gui_test::showAndActivate(&label));
    EXPECT_EQ(text, label.text()) << text.toStdString();
  }
}

}  // namespace
