#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTimer;

namespace tavrel {

class CellProbe;
class PictureView;

// The viewer: one grid's picture (the PNG its conversion wrote beside it) with the value of the
// cell under the cursor, read from the grid itself, in its status bar. Wheel, + and - zoom about
// the cursor, dragging pans, 0 fits, 1 shows one screen pixel a cell; Page Up and Page Down go to
// the previous and next grid of the list it was opened from; Esc closes. A picture written
// again while shown, or a grid or header changed, is shown anew. Names are bytes: a name that
// is not text opens all the same, and is shown with escapes. It reads files only and remembers
// nothing. UI thread only.
class ViewerWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The full paths of the grids to page through, asked for at each page.
  using GridList = std::function<std::vector<std::string>()>;

  explicit ViewerWindow(QWidget* parent = nullptr);
  ~ViewerWindow() override;

  // Shows the grid at `grid_path` (with a note in place of a picture it has none); `grids`
  // gives the list paging goes through. Does not raise the window.
  void ShowGrid(const std::string& grid_path, GridList grids);
  // Looks for a picture written anew since it was shown (what the timer does).
  void CheckForNewPicture();

  const std::string& grid_path() const { return grid_path_; }
  PictureView* view() const { return view_; }
  // The status bar's text: the cell under the cursor.
  QString StatusText() const;
  // The status bar's note on the picture shown: that it is older than its grid.
  QString PictureNote() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Load(bool keep_view);
  void Page(int step);
  void ShowCell(std::optional<QPoint> pixel);

  std::string grid_path_;
  GridList grids_;
  // The picture's file as it was when shown: its time and size; empty when there was none.
  std::optional<std::pair<std::int64_t, std::uint64_t>> shown_;
  std::unique_ptr<CellProbe> probe_;
  PictureView* view_;
  QLabel* status_;
  QLabel* note_;
  QTimer* watch_;
};

}  // namespace tavrel
