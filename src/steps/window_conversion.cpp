#include "steps/window_conversion.h"

#include "convert/grid_conversion.h"
#include "platform/errors.h"

namespace tavrel {

RenderSettings WindowSettings(std::int32_t min, std::int32_t max, const ColorPair& colors) {
  RenderSettings settings;
  if (min != AutoRangeValue || max != -AutoRangeValue) settings.range = ValueRange{min, max};
  settings.ramp = LinearRamp{colors};
  return settings;
}

ConversionPolicy WindowPolicy() {
  ConversionPolicy policy;
  policy.most_picture_bytes = kLargestWindowPicture;
  policy.checks_range = true;
  policy.honours_refusal = false;
  policy.blank_when_unreadable = true;
  return policy;
}

GridOutputs RenderGridFile(const std::string& path, std::int32_t min, std::int32_t max,
                           const ColorPair& colors, const GridDescription& description) {
  // The window writes through libpng's default encode and makes no thumbnail.
  const GridConversion conversion = ConvertGridFile(
      path, description, WindowSettings(min, max, colors), OutputSettings{}, WindowPolicy());
  using Status = GridConversion::Status;
  if (conversion.status != Status::kConverted && conversion.status != Status::kNotWritten) {
    // Refused, or an error that ends the window's run: as it was raised.
    std::rethrow_exception(conversion.error);
  }
  // A colour table that cannot be written fails the conversion, as the window reports it.
  if (conversion.outputs.failed == ".colors") throw IoError::FromErrno(conversion.outputs.error);
  return conversion.outputs;
}

}  // namespace tavrel
