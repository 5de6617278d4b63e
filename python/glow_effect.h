// One loaded effect for Python: a host with the module set up, the values
// of its parameters and composite, and the frame storage it keeps from
// frame to frame. It renders one frame at a time; its busy flag lets a
// second caller find that out instead of waiting or sharing the host.
// Nothing here knows Python: the bindings hand it the arrays' layouts and
// the keywords' values as text.
#ifndef INNERGLOW_PYTHON_GLOW_EFFECT_H
#define INNERGLOW_PYTHON_GLOW_EFFECT_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "python/image_array.h"
#include "python/wide_array.h"
#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_options.h"
#include "session/effect_session.h"
#include "session/glow_frame.h"

struct GlowEffect {
    minihost::HostPtr host = minihost::NewHost();
    std::string modulePath;
    DeclaredEffect declared;
    EffectSettings effect;
    CompositeSettings composite;
    ChannelOrder order = ChannelsRgba;
    std::vector<Pixel8> layer;
    minihost::FrameResult result;
    uint64_t budgetBytes = 0;  // the memory the frames rendering at once may take
    uint64_t frameBytes = 0;   // what the frame CheckFrame passed takes
    std::atomic<bool> busy{false};
};

// The keywords a caller gave, as text for the shared readers
// (session/effect_options.h); one not given takes the declared default (or
// the host's).
struct GlowKeywords {
    std::optional<std::string> blur, intensity, type, color, opacity, mode, downsample, quality,
        order;
};

// The module file to load: given (a bare name meaning the one in the
// working folder, as the tool reads --module), or the first that exists of
// INNERGLOW_MODULE and the places beside this extension's file (the build
// tree's, then the installed layout's). *notFound says where it looked when
// nothing was given and none exists.
std::string ChooseModulePath(const std::string &given, std::string *notFound);

// Loads the module on the effect's host, set up for a long run as the
// plug-in hosts are, and reads its declared parameters; false with a
// one-line reason.
bool OpenGlowEffect(GlowEffect &effect, const std::string &modulePath, std::string *reason);

// GlobalSetdown and unload; what the module did wrong to the host, one line
// each.
std::vector<std::string> CloseGlowEffect(GlowEffect &effect);

// The keywords read and checked against the declared parameters into the
// effect's settings; false with the message the tool gives for the same
// value, its option named as the keyword.
bool ApplyKeywords(GlowEffect &effect, const GlowKeywords &keywords, std::string *message);

// Why a frame of this size cannot be rendered, or "" when it can: its glow
// would not fit the module's output, or its storage would pass the memory
// budget. *outputWidth and *outputHeight receive the matte's size.
enum FrameRefusal { FrameFits, FrameTooLarge, FrameOverBudget };
// workBytes: the storage the call keeps beside its result (a working copy
// of the image).
FrameRefusal CheckFrame(GlowEffect &effect, int64_t width, int64_t height, uint64_t workBytes,
                        int32_t *outputWidth, int32_t *outputHeight, std::string *reason);

// Holds the frame CheckFrame passed within the budget shared by every
// effect of the process while it renders: it waits until the frames
// rendering on other threads leave room for it, or renders alone.
struct FrameBudgetHold {
    explicit FrameBudgetHold(const GlowEffect &effect);
    ~FrameBudgetHold();
    FrameBudgetHold(const FrameBudgetHold &) = delete;
    FrameBudgetHold &operator=(const FrameBudgetHold &) = delete;
    uint64_t bytes;
};

// Renders the glow matte of image (checked with CheckFrame) into the
// effect's result; false with a one-line reason.
bool RenderMatte(GlowEffect &effect, const ImageArray &image, std::string *reason);

// After RenderMatte: the composite into out (image's size), or the matte
// into out (the matte's size).
void WriteComposite(GlowEffect &effect, const ImageArray &out);
void WriteMatte(GlowEffect &effect, const ImageArray &out);

// The same for an image at another precision, the composite laid over it
// in place.
bool RenderWideMatte(GlowEffect &effect, const WideImage &image, std::string *reason);
void WriteWideComposite(GlowEffect &effect, const WideImage &image);

#endif
