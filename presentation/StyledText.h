#pragma once

#include <string>
#include <vector>

#include "presentation/Color.h"
#include "presentation/Font.h"

namespace ondara {

enum class LineBreakMode {
    wordWrapping,
    characterWrapping,
    clipping,
    truncatingHead,
    truncatingTail,
    truncatingMiddle
};

struct ParagraphStyle {
    LineBreakMode lineBreakMode = LineBreakMode::clipping;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// Text in pieces, each drawn with its own colour and font.
struct StyledText {
    struct Piece {
        std::string text;
        Color color;
        Font font;
        ParagraphStyle paragraphStyle;
        friend bool operator==(const Piece&, const Piece&) = default;
    };
    std::vector<Piece> pieces;
    friend bool operator==(const StyledText&, const StyledText&) = default;

    std::string plainText() const {
        std::string text;
        for (const auto& piece : pieces) {
            text += piece.text;
        }
        return text;
    }
    bool empty() const { return pieces.empty(); }
};

} // namespace ondara
