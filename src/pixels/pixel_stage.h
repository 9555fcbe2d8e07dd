// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Between the picture readers and the chopper, for the runs whose long
// options decide what is solid or ask for colours: the solid rule (the
// top-left pixel's, or --threshold; --invert flips either), --despeckle and
// the colours as parts. A run without them never comes here.
//
// --invert and --threshold alone stream: the rows go on to the chopper as
// they come, a GIF's rule decided once for each palette index (a root map of
// the decoder). --despeckle holds the picture at one bit per pixel until it
// is complete. Colours hold it at one value per pixel (a GIF's index; for a
// PNG a number for each colour of the solid pixels, one byte while there
// are at most 255, then two, then four), since merging needs every colour's
// count before the first rectangle.
#include <cstdint>
#include <memory>

#include "common/model_settings.h"
#include "common/row_consumer.h"
#include "shapes/parts.h"
#include "shapes/shape_table.h"

namespace quiltra {

// True when the settings ask anything of the pixels (--colours, --invert,
// --threshold, a --despeckle above 1).
constexpr bool needs_pixel_stage(const model_settings& model) {
  return model.colours || model.invert || model.has_threshold || model.despeckle > 1;
}

struct pixel_work;  // pixel_stage.cpp

// The pixel stage of one run: start it, feed the reader its consumer, then
// finish it once the reader has succeeded.
struct pixel_stage {
  std::unique_ptr<pixel_work> work;
  pixel_stage();
  ~pixel_stage();
};

// colours: whether the run makes parts (a scene kind that carries them);
// the silhouette and the parts are where the shapes go, the silhouette's
// limits those of the run. ST_OK or ST_NO_MEMORY.
int16_t start_pixel_stage(pixel_stage& stage, const model_settings& model, bool colours,
                          shape_state& silhouette, colour_parts& parts);

// What the reader is to feed.
row_consumer pixel_stage_consumer(pixel_stage& stage);

// After a successful reading: the held picture despeckled, its colours
// made into parts, and chopped into the silhouette and the parts (left
// uncentred, as the chopper leaves them). ST_OK, ST_TOO_COMPLEX,
// ST_NO_MEMORY, or ST_TOO_MANY_COLOURS (parts.colours_found says how many).
int16_t finish_pixel_stage(pixel_stage& stage);

}  // namespace quiltra
