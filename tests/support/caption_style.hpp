#pragma once

#include "core/records.hpp"

namespace kavri::testing {

// A plain caption look to start a test's style from: Arial 70, white with a
// black outline of 3, yellow highlight (off), no animation, no background
// box, at the bottom, three words a caption.
inline SubtitleStyle caption_style() {
    SubtitleStyle style;
    style.font_name = "Arial";
    style.font_size = 70;
    style.font_color = "#FFFFFF";
    style.outline_color = "#000000";
    style.outline_size = 3;
    style.highlight_color = "#FFFF00";
    style.highlight_style = "text_color";
    style.caption_animation = "none";
    style.caption_bg_color = "#000000";
    style.caption_bg_opacity = 0;
    style.position = "bottom";
    style.words_per_caption = 3;
    return style;
}

}  // namespace kavri::testing
