#pragma once

#include "render/picture_source.h"

namespace tavrel {

// An output made from the picture's rows: fed in the grid's one pass with every other such
// output, then finished.
class OutputSink : public RowSink {
 public:
  // Ends the file once every row was added. Throws IoError when it could not be written.
  virtual void Finish() = 0;
};

}  // namespace tavrel
