/*
 * Checks a text field that displays its placeholder as ordinary text and must therefore keep it
 * apart from what the user entered. The fixture shows a focused field with the placeholder
 * "Account"; one shared check describes the placeholder state, and the tests return to it after
 * typing, erasing, clearing or changing focus. Input comes from simulated keys and clicks as well
 * as from the setters, since both ways have to end in the same state.
 */
#include "line_edit.h"

#include <gtest/gtest.h>

#include <QTest>
#include <functional>

#include "gui_test.h"
#include "with_dark_theme.h"

namespace {

class LineEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit_ = std::make_unique<LineEdit>();
    edit_->resize(200, 26);
    edit_->setPlaceholder(QStringLiteral("Account"));
    ASSERT_TRUE(gui_test::showAndActivate(edit_.get()));
    edit_->setFocus();
    ASSERT_TRUE(gui_test::waitUntil([&] { return edit_->hasFocus(); }));
  }

  // text() returns the placeholder here, so only hasText() and realText() tell that the field is
  // empty. The echo mode must be Normal even for a password field, or the placeholder itself would
  // be masked.
  void expectPlaceholderShowing() {
    EXPECT_FALSE(edit_->hasText());
    EXPECT_EQ(edit_->realText(), QString());
    EXPECT_EQ(edit_->text(), QStringLiteral("Account"));
    EXPECT_EQ(edit_->cursorPosition(), 0);
    EXPECT_EQ(edit_->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit_->styleSheet(), edit_->placeholderStyleSheet());
  }

  WithDarkTheme theme_;
  std::unique_ptr<LineEdit> edit_;
};

TEST_F(LineEditTest, StartsWithThePlaceholder) { expectPlaceholderShowing(); }

TEST_F(LineEditTest, TypingReplacesThePlaceholderAndErasingBringsItBack) {
  QTest::keyClicks(edit_.get(), QStringLiteral("ab"));
  EXPECT_TRUE(edit_->hasText());
  EXPECT_EQ(edit_->realText(), QStringLiteral("ab"));
  EXPECT_EQ(edit_->text(), QStringLiteral("ab"));
  EXPECT_EQ(edit_->styleSheet(), edit_->textStyleSheet());
  gui_test::saveGrab(edit_.get(), QStringLiteral("line_edit_text"));

  QTest::keyClick(edit_.get(), Qt::Key_Backspace);
  EXPECT_EQ(edit_->realText(), QStringLiteral("a"));
  // Removing the last real character switches back to the placeholder, its style sheet and cursor
  // position 0.
  QTest::keyClick(edit_.get(), Qt::Key_Backspace);
  expectPlaceholderShowing();
  gui_test::saveGrab(edit_.get(), QStringLiteral("line_edit_placeholder"));
}

TEST_F(LineEditTest, TheCursorStaysInFrontOfThePlaceholder) {
  // End would normally put the cursor at 7, behind "Account", and the click lands far to the right
  // in the field. Both must leave it at 0, so that the next key yields "x" and not a mix with the
  // placeholder.
  QTest::keyClick(edit_.get(), Qt::Key_End);
  EXPECT_EQ(edit_->cursorPosition(), 0);
  QTest::mouseClick(edit_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 13));
  EXPECT_EQ(edit_->cursorPosition(), 0);
  QTest::keyClicks(edit_.get(), QStringLiteral("x"));
  EXPECT_EQ(edit_->realText(), QStringLiteral("x"));
}

TEST_F(LineEditTest, AnEditThatShortensThePlaceholderIsUndone) {
  // The placeholder selected (cursor left at its start) and replaced by one
  // character: the text is no longer than the placeholder.
  edit_->setSelection(7, -7);
  // A negative length selects backwards from position 7, which leaves the cursor at 0, the one
  // place allowed while the placeholder shows.
  ASSERT_EQ(edit_->selectedText(), QStringLiteral("Account"));
  // One character would replace seven. The edit is undone as a whole, so the "x" is lost and does
  // not become real text.
  QTest::keyClicks(edit_.get(), QStringLiteral("x"));
  expectPlaceholderShowing();
  // Delete in front of the placeholder shortens it as well.
  QTest::keyClick(edit_.get(), Qt::Key_Delete);
  expectPlaceholderShowing();
}

TEST_F(LineEditTest, PasswordFieldMasksOnlyRealText) {
  edit_->setPasswordMode(true);
  EXPECT_TRUE(edit_->isPasswordMode());
  expectPlaceholderShowing();
  QTest::keyClicks(edit_.get(), QStringLiteral("s"));
  EXPECT_EQ(edit_->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit_->realText(), QStringLiteral("s"));
  QTest::keyClicks(edit_.get(), QStringLiteral("ecret"));
  EXPECT_EQ(edit_->realText(), QStringLiteral("secret"));
  // Compared with six copies of its own first character, so the test does not depend on which mask
  // character the style uses.
  EXPECT_EQ(edit_->displayText(), QString(6, edit_->displayText().at(0)));
  EXPECT_NE(edit_->displayText(), QStringLiteral("secret"));
  // Clearing a password field also has to return the echo mode to Normal, which the shared check
  // covers.
  edit_->setText(QString());
  expectPlaceholderShowing();
}

TEST_F(LineEditTest, SetTextAndSetPlaceholder) {
  edit_->setText(QStringLiteral("me"));
  EXPECT_EQ(edit_->text(), QStringLiteral("me"));
  EXPECT_EQ(edit_->styleSheet(), edit_->textStyleSheet());
  // A new placeholder clears the real text.
  edit_->setPlaceholder(QStringLiteral("Account"));
  // The same placeholder was set again, and still "me" is gone: the setter resets the field even
  // when the placeholder does not change.
  expectPlaceholderShowing();
}

TEST_F(LineEditTest, FocusChangesKeepTheDisplayState) {
  // A second window takes the focus away and the field gets it back; neither change may be taken
  // for an edit.
  QLineEdit other;
  ASSERT_TRUE(gui_test::showAndActivate(&other));
  ASSERT_TRUE(gui_test::waitUntil([&] { return !edit_->hasFocus(); }));
  expectPlaceholderShowing();
  ASSERT_TRUE(gui_test::showAndActivate(edit_.get()));
  ASSERT_TRUE(gui_test::waitUntil([&] { return edit_->hasFocus(); }));
  expectPlaceholderShowing();
}

TEST_F(LineEditTest, StyleSheetsCarryTheUserTextColourAndFont) {
  EXPECT_EQ(edit_->textStyleSheet(),
            QStringLiteral("QLineEdit {   border: none;   background: transparent;   color: "
                           "#ffffff;   font-family: \"\"Lucida Grande\"\";   font-size: 10pt;}"
                           "QLineEdit:!active {   color: #ffffff;}"));
  // Only the placeholder fades in an inactive window, to 75%; the sheet for real text keeps its
  // full colour there.
  EXPECT_TRUE(edit_->placeholderStyleSheet().endsWith(
      QStringLiteral("QLineEdit:!active {   color: rgba(255, 255, 255, 75%);}")));
}

}  // namespace

namespace {

// However the text is set, the field shows it as real text, and typing
// goes on from there.
TEST_F(LineEditTest, TextSetThroughTheBaseOrThePropertyIsRealText) {
  // QLineEdit::setText is not virtual, so a call through the base class does not reach
  // LineEdit::setText. The field has to notice such text by another route, and the three ways must
  // give the same result.
  const struct {
    const char* how;
    std::function<void(LineEdit*, const QString&)> set;
  } ways[] = {
      {"LineEdit::setText", [](LineEdit* e, const QString& t) { e->setText(t); }},
      {"QLineEdit::setText",
       [](LineEdit* e, const QString& t) { static_cast<QLineEdit*>(e)->setText(t); }},
      {"the text property", [](LineEdit* e, const QString& t) { e->setProperty("text", t); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    way.set(edit_.get(), QStringLiteral("caf\u00e9"));
    EXPECT_TRUE(edit_->hasText());
    EXPECT_EQ(edit_->realText(), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(edit_->text(), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(edit_->styleSheet(), edit_->textStyleSheet());
    // The cursor is moved to the end first, so that the typed "s" is appended wherever the setter
    // left it.
    edit_->setCursorPosition(edit_->text().length());
    QTest::keyClicks(edit_.get(), QStringLiteral("s"));
    EXPECT_EQ(edit_->realText(), QStringLiteral("caf\u00e9s"));
    way.set(edit_.get(), QString());
    expectPlaceholderShowing();
  }
}

TEST_F(LineEditTest, AMaximumLengthShorterThanThePlaceholderStillTakesTyping) {
  // The limit of 3 is below the 7 characters of "Account". It counts for real text only: of "abcd"
  // the last key is refused, and after three erasures the whole placeholder returns.
  edit_->setMaxLength(3);
  expectPlaceholderShowing();  // the placeholder is not cut
  QTest::keyClicks(edit_.get(), QStringLiteral("abcd"));
  EXPECT_EQ(edit_->realText(), QStringLiteral("abc"));
  EXPECT_EQ(edit_->text(), QStringLiteral("abc"));
  QTest::keyClick(edit_.get(), Qt::Key_Backspace);
  QTest::keyClick(edit_.get(), Qt::Key_Backspace);
  QTest::keyClick(edit_.get(), Qt::Key_Backspace);
  expectPlaceholderShowing();
  // A limit set while text shows cuts the real text with the display.
  edit_->setText(QStringLiteral("abcdef"));
  edit_->setMaxLength(2);
  EXPECT_EQ(edit_->realText(), QStringLiteral("ab"));
  // maxLength() reports the limit the caller set, whatever length the placeholder needs.
  EXPECT_EQ(edit_->maxLength(), 2);
}

}  // namespace

namespace {

TEST_F(LineEditTest, TakesAccentsRightToLeftAndEmojiInFrontOfThePlaceholder) {
  const QString text =
      QString::fromUtf8("caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80");
  // An emoji takes two QChar units, so the field must not assume that one typed character
  // lengthens the text by one.
  gui_test::typeText(edit_.get(), text);
  EXPECT_EQ(edit_->realText(), text);
  EXPECT_EQ(edit_->text(), text);
  EXPECT_EQ(edit_->styleSheet(), edit_->textStyleSheet());
}

}  // namespace
