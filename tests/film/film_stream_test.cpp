#include "film/film_stream.h"

#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "film/apng_writer.h"
#include "film/frame_queue.h"
#include "outputs/png_sink.h"
#include "png/png_binding.h"
#include "testing/temp_dir.h"

namespace tavrel {
namespace {

using testing::TempDir;

// A small picture whose every pixel is `value`'s colour, as the jobs hand frames over.
FrameImage Solid(int value, int width = 4, int height = 3) {
  FrameImage frame(width, height, false);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = frame.row(y) + 3 * x;
      pixel[0] = static_cast<std::uint8_t>(value % 256);
      pixel[1] = static_cast<std::uint8_t>((value * 7) % 256);
      pixel[2] = static_cast<std::uint8_t>((value * 13) % 256);
    }
  }
  return frame;
}

// The frame's first pixel, red, green and blue.
std::vector<int> FirstPixel(const FrameImage& frame) {
  return {frame.row(0)[0], frame.row(0)[1], frame.row(0)[2]};
}

// `jobs` threads take the indices 0 to count - 1 in order, as RunJobs hands out grids, each
// finishing at its own pace, and call `hand` for each.
void RunHandingJobs(int jobs, std::size_t count, const std::function<void(std::size_t)>& hand) {
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> threads;
  for (int j = 0; j < jobs; ++j) {
    threads.emplace_back([&, j] {
      std::minstd_rand pace(static_cast<unsigned>(j) + 1);
      for (std::size_t i = next++; i < count; i = next++) {
        for (unsigned k = pace() % 64; k > 0; --k) std::this_thread::yield();
        hand(i);
      }
    });
  }
}

TEST(FrameQueue, FramesHandedOutOfOrderByJobsArriveInOrderWithinTheBound) {
  struct Case {
    std::size_t capacity;
    int jobs;
    std::size_t frames;
    std::set<std::size_t> left_out;
  } cases[] = {
      {1, 3, 40, {}},
      {3, 4, 60, {0, 17, 59}},  // the first and the last left out too
      {2, 2, 30, {5, 6}},       // two in a row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", " << c.jobs << " jobs");
    FrameQueue queue(c.capacity);
    std::jthread jobs([&] {
      RunHandingJobs(c.jobs, c.frames, [&](std::size_t i) {
        if (c.left_out.contains(i)) {
          queue.LeaveOut(i);
        } else {
          queue.Put(i, Solid(static_cast<int>(i)));
        }
      });
    });
    for (std::size_t i = 0; i < c.frames; ++i) {
      const FrameQueue::Taken taken = queue.Take();
      if (c.left_out.contains(i)) {
        EXPECT_EQ(taken.kind, FrameQueue::Kind::kLeftOut) << i;
      } else {
        ASSERT_EQ(taken.kind, FrameQueue::Kind::kFrame) << i;
        EXPECT_EQ(FirstPixel(taken.frame), FirstPixel(Solid(static_cast<int>(i)))) << i;
      }
    }
    jobs.join();
    // However far ahead the jobs ran, no more frames were held than the queue's room.
    EXPECT_LE(queue.most_held(), c.capacity);
    queue.Close();
    EXPECT_EQ(queue.Take().kind, FrameQueue::Kind::kEnded);
  }
}

TEST(FrameQueue, ClosingKeepsTheFramesHeldAndAbandoningLetsWaitingJobsGo) {
  FrameQueue closed(2);
  closed.Put(0, Solid(1));
  closed.Close();
  closed.Put(1, Solid(2));  // dropped, not waiting
  EXPECT_EQ(closed.Take().kind, FrameQueue::Kind::kFrame);
  EXPECT_EQ(closed.Take().kind, FrameQueue::Kind::kEnded);

  FrameQueue abandoned(1);
  abandoned.Put(0, Solid(1));
  // Frame 1 is beyond the room while frame 0 is held: its job waits until the taker gives up.
  std::jthread job([&] { abandoned.Put(1, Solid(2)); });
  abandoned.Abandon();
  job.join();
  EXPECT_EQ(abandoned.Take().kind, FrameQueue::Kind::kEnded);
  EXPECT_EQ(abandoned.most_held(), 1u);
}

// The names of the folder's entries.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FilmStream, FramesFromJobsAndFromPngsMakeTheFilmInOrder) {
  // Frames from PNGs are read through the bound library.
  ASSERT_TRUE(LoadPngLibrary(kPngLibraryName));
  const struct Unbind {
    ~Unbind() { FreePngLibrary(); }
  } unbind;
  TempDir dir;
  // Frames 1 and 4 come from their PNGs (grids done earlier), the others from two jobs.
  const std::vector<bool> queued = {true, false, true, true, false, true};
  std::vector<FilmFrame> frames;
  std::vector<FrameImage> pictures;
  for (std::size_t f = 0; f < queued.size(); ++f) {
    const std::string name = "t" + std::to_string(f + 1) + ".img";
    frames.push_back({name, dir.File(name + ".png"), dir.File("t.doc")});
    pictures.push_back(Solid(static_cast<int>(f) * 40 + 3));
    if (!queued[f]) {
      const FrameImage& picture = pictures.back();
      const QImage image(picture.row(0), picture.width(), picture.height(),
                         static_cast<qsizetype>(picture.stride()), QImage::Format_RGB888);
      ASSERT_TRUE(image.save(QString::fromStdString(frames[f].png_path)));
    }
  }
  FilmOptions options;
  options.formats = {FilmFormat::kApng};
  options.fps = 7;
  const std::string path = dir.File("film.tavrel.apng");
  FilmStream stream({{FilmFormat::kApng, path}}, frames, queued, options, kWhite, 1);
  std::vector<FilmOutcome> outcomes;
  std::jthread film([&] { outcomes = stream.Write(); });
  std::vector<std::size_t> handed;  // the frame of each handed-over index
  for (std::size_t f = 0; f < queued.size(); ++f) {
    if (queued[f]) handed.push_back(f);
  }
  RunHandingJobs(2, handed.size(), [&](std::size_t i) {
    stream.Hand(i, Solid(static_cast<int>(handed[i]) * 40 + 3));
  });
  stream.Close();
  film.join();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].status, FilmOutcome::Status::kWritten) << outcomes[0].problem;

  // The same frames in order, written by the APNG writer itself.
  const std::string expected = dir.File("expected.apng");
  {
    ApngWriter writer(expected, 4, 3, false, static_cast<int>(frames.size()), 7, kSoftwareText,
                      FilmRecord(frames, options));
    for (const FrameImage& picture : pictures) {
      std::vector<const std::uint8_t*> rows;
      for (int y = 0; y < picture.height(); ++y) rows.push_back(picture.row(y));
      writer.AddFrame(rows.data());
    }
    writer.Finish();
  }
  EXPECT_EQ(testing::ReadFileBytes(path), testing::ReadFileBytes(expected));
}

TEST(FilmStream, AFrameLeftOutOrOfAnotherSizeLeavesNoFilm) {
  struct Case {
    const char* what;
    std::size_t left_out;  // or none
    std::size_t other_size;
    FilmOutcome::Status status;
    const char* problem;
  } cases[] = {
      {"left out", 1, 9, FilmOutcome::Status::kRemake, ""},
      {"another size", 9, 2, FilmOutcome::Status::kFailed,
       "the pictures differ in size: a is 4 x 3, c is 5 x 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<FilmFrame> frames = {{"a", dir.File("a.png"), ""},
                                           {"b", dir.File("b.png"), ""},
                                           {"c", dir.File("c.png"), ""},
                                           {"d", dir.File("d.png"), ""}};
    FilmOptions options;
    options.formats = {FilmFormat::kApng};
    const std::string path = dir.File("film.tavrel.apng");
    FilmStream stream({{FilmFormat::kApng, path}}, frames, std::vector<bool>(4, true), options,
                      kWhite, 1);
    std::vector<FilmOutcome> outcomes;
    std::jthread film([&] { outcomes = stream.Write(); });
    // Every job returns, the film having stopped taking frames.
    RunHandingJobs(3, frames.size(), [&](std::size_t i) {
      if (i == c.left_out) {
        stream.LeaveOut(i);
      } else {
        stream.Hand(i, Solid(1, i == c.other_size ? 5 : 4));
      }
    });
    film.join();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, c.status);
    EXPECT_EQ(outcomes[0].problem, c.problem);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{}) << "a film or a staged file is left";
  }
}

}  // namespace
}  // namespace tavrel
