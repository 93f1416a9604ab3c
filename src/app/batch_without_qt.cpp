// What tavrel-batch lacks without Qt: these stand in for the parts that read or hold pictures
// with Qt's images, so that the program links no Qt. None is reached: a run that needs one is
// handed to tavrel-batch-qt before it starts (NeedsQt), so reaching one is a fault in that
// choice, reported as such rather than drawn wrong.
#include <stdexcept>
#include <string>

#include "batch/batch_film.h"
#include "batch/batch_gallery.h"

namespace tavrel {

namespace {

[[noreturn]] void NeedsQtFor(const std::string& what) {
  throw std::logic_error(what + " needs Qt, which only tavrel-batch-qt has");
}

}  // namespace

std::unique_ptr<RunObserver> FilmObserver(const BatchPlan&, bool, const std::function<bool()>&) {
  NeedsQtFor("a film");
}

std::unique_ptr<RunObserver> GalleryObserver(const BatchPlan&, bool) { NeedsQtFor("a gallery"); }

}  // namespace tavrel
