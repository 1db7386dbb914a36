#pragma once

// The one error type of the output engine. what() is the user-facing message
// that the interface and the output log show; kind() and the payload say what
// failed, for callers that react to it.

#include <stdexcept>
#include <string>

namespace velorama {

class OutputRendererError : public std::runtime_error {
public:
    enum class Kind {
        textureAllocation,   // width, height: the size that could not be allocated
        pipeline,            // detail: the stage text and the underlying error
        metalUnavailable,    // no GPU device at all
    };

    static OutputRendererError textureAllocation(int width, int height);
    static OutputRendererError pipeline(std::string detail);
    static OutputRendererError metalUnavailable();

    Kind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& detail() const { return detail_; }

private:
    OutputRendererError(Kind kind, const std::string& description, int width, int height, std::string detail);
    Kind kind_;
    int width_ = 0;
    int height_ = 0;
    std::string detail_;
};

} // namespace velorama
