// The playlist drag payload and the drop step of the song list: the codec
// against a table of payloads, drops from another list and from the list
// itself, data of other types, and the Delete and Backspace keys.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

#include "drag_drop_list_view.h"
#include "gui_test.h"
#include "playlist_drag.h"
#include "with_dark_theme.h"

namespace {

// Each int is cut down to one byte, so 0xff gives the byte with all bits set.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

TEST(PlaylistDragCodec, Table) {
  struct Case {
    const char* what;
    QByteArray payload;
    QVector<std::pair<int, int>> records;  // (row, song id)
  };
  // The first four bytes of a record are the row and the next four the song id, lowest byte first:
  // 0x78, 0x56, 0x34, 0x12 read as 0x12345678, and four 0xff bytes as -1.
  const Case cases[] = {
      {"empty", QByteArray(), {}},
      {"one record, little-endian", bytes({3, 0, 0, 0, 7, 0, 0, 0}), {{3, 7}}},
      {"multi-byte values",
       bytes({0x01, 0x02, 0, 0, 0x78, 0x56, 0x34, 0x12}),
       {{0x0201, 0x12345678}}},
      {"negative row", bytes({0xff, 0xff, 0xff, 0xff, 9, 0, 0, 0}), {{-1, 9}}},
      {"16 bytes give two records",
       bytes({1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 6, 0, 0, 0}),
       {{1, 5}, {2, 6}}},
      // Trailing bytes that do not fill a record are not a record: they
      // would read as song id 0.
      {"12 bytes give one record", bytes({1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0}), {{1, 5}}},
      {"4 bytes give none", bytes({1, 0, 0, 0}), {}},
      {"7 bytes give none", bytes({1, 0, 0, 0, 5, 0, 0}), {}},
  };
  for (const Case& c : cases) {
    const QVector<PlaylistDragRecord> decoded = decodePlaylistDrag(c.payload);
    // Fatal, since the loop below indexes the expected records by the decoded size.
    ASSERT_EQ(decoded.size(), c.records.size()) << c.what;
    for (int i = 0; i < decoded.size(); ++i) {
      EXPECT_EQ(decoded[i].row, c.records[i].first) << c.what;
      EXPECT_EQ(decoded[i].songId, c.records[i].second) << c.what;
    }
    // Only whole records survive the way back: the 12-byte payload decodes to one record, which
    // encodes to 8 bytes and cannot match. The empty payload is checked too (0 % 8 is 0) and must
    // encode to nothing.
    if (c.payload.size() % 8 == 0) {
      QVector<PlaylistDragRecord> records;
      for (const auto& r : c.records) records.append({r.first, r.second});
      EXPECT_EQ(encodePlaylistDrag(records), c.payload) << c.what;
    }
  }
}

TEST(PlaylistDragCodec, AHugePayloadIsBounded) {
  // Ten whole records more than the limit. The size is a multiple of 8, so no record is partial
  // and only the limit can shorten the result.
  const QByteArray payload(8 * (kMaxPlaylistDragRecords + 10), '\1');
  EXPECT_EQ(decodePlaylistDrag(payload).size(), kMaxPlaylistDragRecords);
}

// Shows a six-row list and lets a case hand handleDrop the data, the from-itself flag and the
// point directly, without a real drag.
class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.setStringList({"a", "b", "c", "d", "e", "f"});
    view_ = std::make_unique<DragDropListView>(&endRow_, nullptr, 30);
    view_->setModel(&model_);
    view_->resize(300, 400);
    ASSERT_TRUE(gui_test::showAndActivate(view_.get()));
  }
  // In viewport coordinates, as the drop events sent to the viewport need. The row must be 0 to 5:
  // an invalid index has an empty rectangle.
  QPoint rowCentre(int row) const { return view_->visualRect(model_.index(row)).center(); }
  static std::unique_ptr<QMimeData> payload(const QByteArray& bytes) {
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QString::fromLatin1(kPlaylistDragMimeType), bytes);
    return mime;
  }

  WithDarkTheme theme_;
  // Lies outside the model's rows 0 to 5, so a reported 42 cannot be mistaken for a row under the
  // point.
  int endRow_ = 42;
  QStringListModel model_;
  // Declared last and so destroyed first, while the model and the end row it points to still
  // exist.
  std::unique_ptr<DragDropListView> view_;
};

TEST_F(DropTest, FromAnotherListAtARowAndBelowTheLast) {
  QSignalSpy dropped(view_.get(), &DragDropListView::indexDropped);
  QSignalSpy self(view_.get(), &DragDropListView::indexSelfDropped);
  auto mime = payload(encodePlaylistDrag({{0, 7}}));
  view_->handleDrop(mime.get(), false, rowCentre(3));
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.at(0).at(0).value<QList<int>>(), QList<int>({7}));
  EXPECT_EQ(dropped.at(0).at(1).toInt(), 3);
  // Below the last row: the end row.
  view_->handleDrop(mime.get(), false, QPoint(10, 390));
  ASSERT_EQ(dropped.count(), 2);
  EXPECT_EQ(dropped.at(1).at(1).toInt(), 42);
  EXPECT_EQ(self.count(), 0);
}

TEST_F(DropTest, OntoItselfReportsTheSourceRow) {
  QSignalSpy dropped(view_.get(), &DragDropListView::indexDropped);
  QSignalSpy self(view_.get(), &DragDropListView::indexSelfDropped);
  auto mime = payload(encodePlaylistDrag({{5, 11}}));
  view_->handleDrop(mime.get(), true, rowCentre(2));
  ASSERT_EQ(self.count(), 1);
  EXPECT_EQ(self.at(0).at(0).toInt(), 5);
  EXPECT_EQ(self.at(0).at(1).toInt(), 2);
  EXPECT_EQ(dropped.count(), 0);
}

TEST_F(DropTest, OtherDataAndPartialRecordsDoNothing) {
  QSignalSpy dropped(view_.get(), &DragDropListView::indexDropped);
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  view_->handleDrop(&text, false, rowCentre(1));
  // The type is right, but four bytes are half a record: decoding gives no song, so there is
  // nothing to report.
  auto partial = payload(bytes({1, 0, 0, 0}));
  view_->handleDrop(partial.get(), false, rowCentre(1));
  // A real drop event with text goes the same way.
  gui_test::dragAndDrop(view_->viewport(), rowCentre(1), &text);
  EXPECT_EQ(dropped.count(), 0);
  // Twelve bytes: one song, never a song 0.
  auto twelve = payload(bytes({1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0}));
  gui_test::dragAndDrop(view_->viewport(), rowCentre(1), twelve.get());
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.at(0).at(0).value<QList<int>>(), QList<int>({5}));
}

TEST_F(DropTest, DeleteAndBackspaceRequestTheSelectedRow) {
  QSignalSpy removed(view_.get(), &DragDropListView::removePlaylistSongRequested);
  view_->setCurrentIndex(model_.index(4));
  view_->setFocus();
  QTest::keyClick(view_.get(), Qt::Key_Delete);
  // The signal only asks for a removal: the model still has its six rows and row 4 stays current,
  // so both keys report 4. The letter key after them must add no third request.
  QTest::keyClick(view_.get(), Qt::Key_Backspace);
  QTest::keyClick(view_.get(), Qt::Key_A);
  ASSERT_EQ(removed.count(), 2);
  EXPECT_EQ(removed.at(0).at(0).toInt(), 4);
  EXPECT_EQ(removed.at(1).at(0).toInt(), 4);
}

}  // namespace
