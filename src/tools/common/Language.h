#pragma once

namespace kvl {

// The language of a text made for people: kvlctl's English, or the windows'
// Russian.
enum class TLanguage { Russian, English };

}  // namespace kvl
