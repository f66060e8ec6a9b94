/*
 * Builds a row of four tab buttons with a sliding indicator beneath it. Both rows are laid out
 * from kOffset, kTabWidth and kTabGap, so indicator slot i lies under the centre of button i. A
 * click moves the indicator and then emits the tab's signal, while the moveTo methods move the
 * indicator without emitting.
 */
#include "tab_menu.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "button_with_bottom_label.h"
#include "tab_animation.h"
#include "theme_manager.h"

namespace {

constexpr int kOffset = 15;
constexpr int kTabWidth = 40;
constexpr int kTabGap = 22;

struct Tab {
  const char* label;
  const char* tooltip;
  const char* icon;
};

// The position in this table is the tab's index: the connects on buttons_ and the numbers passed
// to moveTo depend on it, so a reordering must change them too.
const Tab kTabs[] = {
    {"Library", "Library", "tab_icon_library.png"},
    {"Playlists", "Playlists", "tab_icon_playlists.png"},
    {"Sync", "Tandemora", "tab_icon_sync.png"},
    {"Identify", "Sonquira", "tab_icon_identify.png"},
};

// Places the buttons so that button i is centred on
// offset + slot / 2 + i * (slot + gap), whatever its width.
void layoutTabsCentred(QHBoxLayout* row, const QVector<ButtonWithBottomLabel*>& buttons) {
  int placed = 0;
  for (int i = 0; i < buttons.size(); ++i) {
    const int width = buttons[i]->sizeHint().width();
    // placed is where the previous button ends. With widths 50 and 60, button 0 gets spacing 10
    // and spans 10 to 60, centre 35; button 1 gets 7 and spans 67 to 127, centre 97, which is 62
    // further on. The half-widths of two neighbours must not sum to more than 62, or the spacing
    // turns negative.
    const int spacing = kTabWidth / 2 - width / 2 - placed + kOffset + i * (kTabWidth + kTabGap);
    row->addSpacing(spacing);
    row->addWidget(buttons[i]);
    placed += spacing + width;
  }
}

}  // namespace

TabMenu::TabMenu(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("tabMenu"));
  setStyleSheet(QStringLiteral("TabMenu {   border: none;    background: transparent;}"));
  ThemeManager* theme = ThemeManager::instance();
  for (const Tab& tab : kTabs) {
    ButtonWithBottomLabel* button = new ButtonWithBottomLabel(this);
    // Clicking a tab leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    const QPixmap icon = theme->pixmap(QLatin1String(tab.icon));
    button->setPixmap(icon);
    button->setPressedPixmap(icon);
    button->setText(QLatin1String(tab.label));
    button->setToolTip(QLatin1String(tab.tooltip));
    button->setFont(theme->font(QStringLiteral("titleBarInfoLabel")));
    button->setLabelColor(theme->color(QStringLiteral("titleBarInfoLabel")));
    buttons_.append(button);
  }
  QHBoxLayout* tabRow = new QHBoxLayout;
  tabRow->setContentsMargins(0, 0, 0, 0);
  // The gaps are computed by layoutTabsCentred; a style's default spacing on top would shift the
  // buttons off their centres.
  tabRow->setSpacing(0);
  layoutTabsCentred(tabRow, buttons_);
  // Takes up surplus width, so the computed gaps hold in a wide window.
  tabRow->addStretch(1);

  animation_ = new TabAnimation(kTabWidth, kTabGap, this);
  QHBoxLayout* indicatorRow = new QHBoxLayout;
  // The margin puts slot 0 at 15 to 55, centre 35, the same centre as button 0.
  indicatorRow->setContentsMargins(kOffset, 0, 0, 0);
  indicatorRow->setSpacing(0);
  indicatorRow->addWidget(animation_);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(tabRow);
  layout->addSpacing(3);
  layout->addLayout(indicatorRow);

  connect(buttons_[0], &ButtonWithBottomLabel::clicked, this, &TabMenu::onLibraryClicked);
  connect(buttons_[1], &ButtonWithBottomLabel::clicked, this, &TabMenu::onPlaylistsClicked);
  connect(buttons_[2], &ButtonWithBottomLabel::clicked, this, &TabMenu::onSyncClicked);
  connect(buttons_[3], &ButtonWithBottomLabel::clicked, this, &TabMenu::onIdentifyClicked);
}

void TabMenu::moveToLibrary() { animation_->moveTo(0); }
void TabMenu::moveToPlaylists() { animation_->moveTo(1); }
void TabMenu::moveToSync() { animation_->moveTo(2); }
void TabMenu::moveToIdentify() { animation_->moveTo(3); }

void TabMenu::onLibraryClicked() {
  // Moves first, so a slot of the signal that calls a moveTo method itself has the last word; the
  // other click handlers keep this order too.
  animation_->moveTo(0);
  Q_EMIT library();
}
void TabMenu::onPlaylistsClicked() {
  animation_->moveTo(1);
  Q_EMIT playlists();
}
void TabMenu::onSyncClicked() {
  animation_->moveTo(2);
  Q_EMIT sync();
}
void TabMenu::onIdentifyClicked() {
  animation_->moveTo(3);
  Q_EMIT identify();
}
