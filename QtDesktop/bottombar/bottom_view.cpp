#include "bottom_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "painting.h"
#include "theme_manager.h"

BottomView::BottomView(QWidget* parent) : QFrame(parent) {
  ThemeManager* theme = ThemeManager::instance();
  setObjectName(QStringLiteral("bottomView"));
  left_ = theme->pixmap(QStringLiteral("window_bottom_left.png"));
  middle_ = theme->pixmap(QStringLiteral("window_bottom_middle.png"));
  right_ = theme->pixmap(QStringLiteral("window_bottom_right.png"));
  setFixedHeight(middle_.isNull() ? 95 : middle_.height());
  icon_ = new QLabel(this);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("statusLine"));
  text_->setFont(theme->font(QStringLiteral("titleBarInfoLabel")));
  text_->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                           .arg(theme->color(QStringLiteral("titleBarInfoLabel")).name()));
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setContentsMargins(20, 0, 20, 0);
  layout->addStretch(1);
  layout->addWidget(icon_);
  layout->addSpacing(6);
  layout->addWidget(text_);
  layout->addStretch(1);
}

int BottomView::addMessage(int count, const QString& text, const QPixmap& icon) {
  const int id = nextId_++;
  messages_.append({id, count, text, icon});
  showNewest();
  return id;
}

void BottomView::removeMessage(int id) {
  for (int i = 0; i < messages_.size(); ++i) {
    if (messages_[i].id == id) {
      messages_.removeAt(i);
      break;
    }
  }
  showNewest();
}

QStringList BottomView::messages() const {
  QStringList texts;
  for (const Message& message : messages_) texts.append(message.text);
  return texts;
}

QString BottomView::shownMessage() const { return text_->text(); }

void BottomView::showNewest() {
  if (messages_.isEmpty()) {
    text_->clear();
    icon_->clear();
    return;
  }
  text_->setText(messages_.last().text);
  icon_->setPixmap(messages_.last().icon);
}

void BottomView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  drawHorizontalThreeSlice(&painter, rect(), left_, middle_, right_);
}
