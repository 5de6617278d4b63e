// The Python module innerglow._innerglow, re-exported by the package
// innerglow: the effect on numpy arrays through our host library, as the
// tool renders it. Python's values become the text the tool's options
// would hold (a float as its shortest decimal form, so that blur=12.5 is
// --blur 12.5), and the shared readers check them with the tool's
// messages, naming the keyword. The GIL is released while a frame renders.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstdlib>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>

#include "python/glow_effect.h"

namespace py = pybind11;

namespace {

// --- Keywords ----------------------------------------------------------

[[noreturn]] void ThrowType(const std::string &message) { throw py::type_error(message); }

std::string TypeName(const py::handle &value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

// A double as the shortest decimal text that reads back as it (Python's
// repr), written out without an exponent: 1e-07 as 0.0000001.
std::string DecimalText(double value) {
    // The shortest form stays far below this size: -2.2250738585072014e-308 has 24 characters.
    char text[64];
    std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    std::string shortest(text, written.ec == std::errc() ? written.ptr : text);
    // Infinity and nan have no e in their text and go on as they are, for the shared readers to
    // judge.
    size_t e = shortest.find('e');
    if (e == std::string::npos) return shortest;
    std::string mantissa = shortest.substr(0, e);
    int exponent = std::stoi(shortest.substr(e + 1));
    std::string sign = mantissa[0] == '-' ? "-" : "";
    if (!sign.empty()) mantissa.erase(0, 1);
    size_t dot = mantissa.find('.');
    std::string digits = mantissa;
    if (dot != std::string::npos) digits.erase(dot, 1);
    // Where the decimal point falls, counted from the start of digits. 1e-07 has digits 1 and
    // point 1 - 7 = -6, so six zeros go between "0." and the 1. 1.5e+20 has digits 15 and point 1
    // + 20 = 21, so 19 zeros follow the 15.
    int point = int(dot == std::string::npos ? mantissa.size() : dot) + exponent;
    if (point <= 0) return sign + "0." + std::string(size_t(-point), '0') + digits;
    if (size_t(point) >= digits.size())
        return sign + digits + std::string(size_t(point) - digits.size(), '0');
    // The point falls inside the digits: 12345 with point 3 gives 123.45.
    return sign + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
}

// None becomes no value, so that the default applies. A bool is refused by name because Python
// counts it as an int, and True would otherwise pass as 1.
std::optional<std::string> NumberKeyword(const char *name, const py::object &value) {
    if (value.is_none()) return std::nullopt;
    if (py::isinstance<py::bool_>(value) || py::isinstance<py::str>(value) ||
        !PyNumber_Check(value.ptr()))
        ThrowType(std::string(name) + ": expected a number, got " + TypeName(value));
    // Integers, numpy's included, become exact decimal text through their index; a detour over
    // double would round large ones beyond 2^53.
    if (PyIndex_Check(value.ptr()))
        return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())))
            .cast<std::string>();
    return DecimalText(value.cast<double>());
}

// An empty str counts as given, unlike None, and is left to the keyword's reader.
std::optional<std::string> WordKeyword(const char *name, const py::object &value) {
    if (value.is_none()) return std::nullopt;
    if (!py::isinstance<py::str>(value))
        ThrowType(std::string(name) + ": expected a str, got " + TypeName(value));
    return value.cast<std::string>();
}

// One factor as "X/Y": a str as given, an int or a fractions.Fraction by
// its numerator and denominator, a float by its exact ratio.
std::string FactorText(const py::handle &factor) {
    if (py::isinstance<py::str>(factor)) return factor.cast<std::string>();
    // Tested before the attributes below, since a bool has a numerator and a denominator too.
    if (py::isinstance<py::bool_>(factor)) ThrowType("downsample: expected a factor, got bool");
    py::object ratio;
    // The int 1 gives 1/1 and Fraction(1, 3) gives 1/3. The float 0.5 has no numerator and gives
    // 1/2 through as_integer_ratio.
    if (py::hasattr(factor, "numerator") && py::hasattr(factor, "denominator"))
        ratio = py::make_tuple(factor.attr("numerator"), factor.attr("denominator"));
    else if (py::hasattr(factor, "as_integer_ratio"))
        ratio = factor.attr("as_integer_ratio")();
    else
        ThrowType("downsample: expected a factor (int, float, Fraction or 'X/Y'), got " +
                  TypeName(factor));
    return py::str(ratio[py::int_(0)]).cast<std::string>() + "/" +
           py::str(ratio[py::int_(1)]).cast<std::string>();
}

// One factor for both axes, or (horizontal, vertical).
std::optional<std::string> DownsampleKeyword(const py::object &value) {
    if (value.is_none()) return std::nullopt;
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        py::sequence pair = value.cast<py::sequence>();
        if (pair.size() != 2)
            throw py::value_error(
                "downsample: expected one factor or two (horizontal, "
                "vertical), got " +
                std::to_string(pair.size()));
        // ReadDownsample gets both factors in one text: (0.5, "1/4") becomes 1/2,1/4, horizontal
        // first.
        return FactorText(pair[0]) + "," + FactorText(pair[1]);
    }
    return FactorText(value);
}

// A call's arguments before any check. The bindings fill this by position and the fields share one
// type, so a change of their order must be made there too, or values land under the wrong keyword
// without a compile error.
struct Keywords {
    py::object blur, intensity, type, color, opacity, mode, downsample, quality, premultiplied,
        order;
};

// Checks types and makes text; the values are checked later, by ApplyKeywords, against what the
// module declares. A wrong type is therefore reported before a module is loaded.
GlowKeywords ReadKeywords(const Keywords &k) {
    // premultiplied has no place in GlowKeywords, as RenderFrame takes the Python object itself.
    // It must be a real bool, since ReadSampleKind compares by identity and a 1 would count as
    // neither True nor False.
    if (!k.premultiplied.is_none() && !py::isinstance<py::bool_>(k.premultiplied))
        ThrowType("premultiplied: expected a bool or None, got " + TypeName(k.premultiplied));
    GlowKeywords keywords;
    keywords.blur = NumberKeyword("blur", k.blur);
    keywords.intensity = NumberKeyword("intensity", k.intensity);
    keywords.type = WordKeyword("type", k.type);
    keywords.color = WordKeyword("color", k.color);
    keywords.opacity = NumberKeyword("opacity", k.opacity);
    keywords.mode = WordKeyword("mode", k.mode);
    keywords.downsample = DownsampleKeyword(k.downsample);
    keywords.quality = WordKeyword("quality", k.quality);
    keywords.order = WordKeyword("order", k.order);
    return keywords;
}

// --- Images ------------------------------------------------------------

// How an array's samples are composited: 8-bit straight colour in the
// host's own 8-bit composite, every other kind (16-bit, float, half widened
// to float, 8-bit premultiplied) in the composite of those formats. The
// colour is straight for integers and premultiplied for float unless
// premultiplied says otherwise, as the tool's formats store it.
struct SampleKind {
    // False keeps the frame on RenderFrame's own 8-bit path; true sends it to RenderWideFrame.
    bool wide = false;
    WideSample type = WideU8;
    // The samples come as float16 but are worked on as float32, so type is WideFloat and the
    // result is narrowed at the end.
    bool half = false;
    bool premultiplied = false;
};

SampleKind ReadSampleKind(const py::array &image, const py::object &premultiplied) {
    std::string name = py::str(image.dtype().attr("name"));
    SampleKind kind;
    if (name == "uint8" || name == "uint16") {
        kind.type = name == "uint8" ? WideU8 : WideU16;
        // None means straight here and True changes that. The float branch is the reverse: None
        // means premultiplied and False changes it.
        kind.premultiplied = premultiplied.is(py::bool_(true));
    } else if (name == "float16" || name == "float32") {
        kind.type = WideFloat;
        kind.half = name == "float16";
        kind.premultiplied = !premultiplied.is(py::bool_(false));
    } else {
        ThrowType("image: dtype " + name + " is not one of uint8, uint16, float16, float32");
    }
    // uint8 stays on the 8-bit path just when its colour is straight.
    kind.wide = kind.type != WideU8 || kind.premultiplied;
    return kind;
}

// Checks the array and describes its memory without a copy. The pointer is borrowed, so the caller
// must keep value alive while the layout is in use. order keeps its default here; RenderFrame sets
// it.
ImageArray InputArray(const py::object &value, const py::object &premultiplied,
                      SampleKind *kind = nullptr) {
    if (!py::isinstance<py::array>(value))
        ThrowType("image: expected a numpy array, got " + TypeName(value));
    py::array image = py::reinterpret_borrow<py::array>(value);
    SampleKind read = ReadSampleKind(image, premultiplied);
    if (kind != nullptr) *kind = read;
    const py::ssize_t dimensions = image.ndim();
    const py::ssize_t channels = dimensions == 3 ? image.shape(2) : 1;
    if (dimensions < 2 || dimensions > 3 || (dimensions == 3 && channels != 3 && channels != 4))
        throw py::value_error("image: expected H x W, H x W x 3 or H x W x 4, got shape " +
                              py::str(value.attr("shape")).cast<std::string>());
    // Refused here, so that the passes have at least one row and one column.
    if (image.shape(0) == 0 || image.shape(1) == 0)
        throw py::value_error("image: the image is empty (shape " +
                              py::str(value.attr("shape")).cast<std::string>() + ")");
    ImageArray array;
    // ImageArray serves input and output alike, hence the cast. RenderMatte just reads through the
    // pointer, so a read-only array is accepted too.
    array.data = static_cast<uint8_t *>(const_cast<void *>(image.data()));
    array.height = image.shape(0);
    array.width = image.shape(1);
    array.channels = channels;
    // numpy counts strides in bytes, negative for a reversed view, whose data pointer is at its
    // first sample. A gray array has no channel axis and gets 0.
    array.rowStride = image.strides(0);
    array.columnStride = image.strides(1);
    array.channelStride = dimensions == 3 ? image.strides(2) : 0;
    return array;
}

// A new array with rows packed, and its layout.
py::array_t<uint8_t> NewArray(int64_t height, int64_t width, int64_t channels, int64_t dimensions,
                              ChannelOrder order, ImageArray *layout) {
    std::vector<py::ssize_t> shape{py::ssize_t(height), py::ssize_t(width)};
    // A gray result has no channel axis, so it comes back as H x W like its input and not as H x W
    // x 1.
    if (dimensions == 3) shape.push_back(py::ssize_t(channels));
    py::array_t<uint8_t> out(shape);
    layout->data = out.mutable_data();
    layout->height = height;
    layout->width = width;
    layout->channels = channels;
    // These strides describe the C order numpy gives a new array: 640 pixels of 3 channels make
    // columnStride 3 and rowStride 1920. RgbaRowToArray relies on this packing.
    layout->columnStride = channels;
    layout->channelStride = 1;
    layout->rowStride = width * channels;
    layout->order = order;
    return out;
}

// --- Effects -----------------------------------------------------------

[[noreturn]] void ThrowPython(PyObject *type, const std::string &message) {
    // error_already_set picks up the error Python has pending, so the error must be set first,
    // with the GIL held.
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// A frame over the budget is a MemoryError; a size the host or the module cannot take is a
// ValueError about the argument.
[[noreturn]] void ThrowFrame(FrameRefusal refusal, const std::string &reason) {
    if (refusal == FrameOverBudget) ThrowPython(PyExc_MemoryError, "image: " + reason);
    throw py::value_error("image: " + reason);
}

// When no path was given and no candidate exists, the error lists the places searched instead of
// the loader's reason, which would be about a path the caller did not name.
std::unique_ptr<GlowEffect> OpenForPython(const std::string &given) {
    std::string notFound, reason;
    std::string path = ChooseModulePath(given, &notFound);
    auto effect = std::make_unique<GlowEffect>();
    if (!OpenGlowEffect(*effect, path, &reason))
        ThrowPython(PyExc_OSError, notFound.empty() ? reason : notFound);
    return effect;
}

// Renders image through effect with the GIL released; the composite, or
// (withMatte) the matte and its origin.
py::object MatteResult(const py::array &matte, const GlowEffect &effect) {
    // The origin is read from the effect's latest result, so this must come before another caller
    // can render with the effect.
    return py::make_tuple(matte, py::make_tuple(effect.result.originX, effect.result.originY));
}

// Another precision: a packed working copy of the image (half widened to
// float, gray to three equal channels) takes the composite in place, and
// becomes the result.
py::object RenderWideFrame(GlowEffect &effect, const py::object &value, const SampleKind &kind,
                           bool withMatte) {
    using namespace pybind11::literals;
    py::module_ numpy = py::module_::import("numpy");
    py::array image = py::reinterpret_borrow<py::array>(value);
    const bool gray = image.ndim() == 2;
    // Both branches make a new array in C order, so the composite written in place does not reach
    // the caller's image.
    py::object copy = kind.half ? image.attr("astype")(numpy.attr("float32"), "order"_a = "C")
                                : numpy.attr("array")(image, "order"_a = "C", "copy"_a = true);
    // A trailing axis is added and repeated, which turns H x W into H x W x 3. The array is made
    // contiguous because wide is given no strides below.
    if (gray)
        copy = numpy.attr("ascontiguousarray")(numpy.attr("repeat")(
            copy[py::make_tuple(py::ellipsis(), py::none())], 3, "axis"_a = 2));
    // The same array as copy, so what the passes write through wide.data is in copy afterwards.
    py::array work = copy;
    WideImage wide;
    wide.data = static_cast<uint8_t *>(work.mutable_data());
    wide.height = work.shape(0);
    wide.width = work.shape(1);
    wide.layout = WideLayout(kind.type, int32_t(work.shape(2)), effect.order, kind.premultiplied);
    int32_t matteWidth = 0, matteHeight = 0;
    std::string reason;
    FrameRefusal refusal;
    {
        py::gil_scoped_release released;
        // The working copy counts towards the budget: 1000 x 500 float32 pixels of 4 channels add
        // 8000000 bytes.
        refusal = CheckFrame(effect, wide.width, wide.height, uint64_t(work.nbytes()), &matteWidth,
                             &matteHeight, &reason);
    }
    if (refusal != FrameFits) ThrowFrame(refusal, reason);
    ImageArray out;
    py::array_t<uint8_t> matte;
    // Making an array needs the GIL, so this stands between the two sections that release it.
    if (withMatte) matte = NewArray(matteHeight, matteWidth, 4, 3, effect.order, &out);
    bool rendered;
    {
        py::gil_scoped_release released;
        // Declared after released and so destroyed before it: the budget goes back to waiting
        // frames before this thread waits for the GIL. The hold may itself wait for other frames,
        // which would stop the Python threads if the GIL were held.
        FrameBudgetHold hold(effect);
        rendered = RenderWideMatte(effect, wide, &reason);
        if (rendered && withMatte) WriteMatte(effect, out);
        // For a matte the working copy is left as it was, and the result is the 8-bit matte.
        if (rendered && !withMatte) WriteWideComposite(effect, wide);
    }
    if (!rendered) throw std::runtime_error(reason);
    if (withMatte) return MatteResult(matte, effect);
    if (gray) {
        // The gray of the composite at the image's sample type, with the
        // weights of the 8-bit gray.
        if (kind.half)
            copy = copy.attr("astype")(numpy.attr("float16")).attr("astype")(numpy.attr("float32"));
        py::object r = copy[py::make_tuple(py::ellipsis(), 0)];
        py::object g = copy[py::make_tuple(py::ellipsis(), 1)];
        py::object b = copy[py::make_tuple(py::ellipsis(), 2)];
        // The weights add up to 1, so equal channels keep their value up to rounding. As numpy
        // float32 scalars they leave the sum in float32.
        if (kind.type == WideFloat) {
            py::object weight = numpy.attr("float32");
            copy = r * weight(19595.0 / 65536) + g * weight(38470.0 / 65536) +
                   b * weight(7471.0 / 65536);
        } else {
            // A 16-bit sample times a weight needs more than its own type: 65535 * 38470 is about
            // 2.5 billion. The weights add up to 65536, so the shift divides them out again and
            // 32768 makes it round: an equal 1000 in the channels gives 65568768 >> 16 = 1000.
            py::object wide64 = numpy.attr("uint64");
            py::object sum = r.attr("astype")(wide64) * py::int_(19595) +
                             g.attr("astype")(wide64) * py::int_(38470) +
                             b.attr("astype")(wide64) * py::int_(7471) + py::int_(32768);
            copy = numpy.attr("right_shift")(sum, 16).attr("astype")(image.dtype());
        }
    }
    // A gray image is narrowed a second time here. The first time, before the weighting, gave its
    // channels the values a float16 colour image would hold.
    if (kind.half) copy = copy.attr("astype")(numpy.attr("float16"));
    return copy;
}

// Handles straight 8-bit images itself and passes other kinds on. The caller must have the effect
// to itself, through BusyHold or by borrowing it, because the layer, the result and frameBytes are
// kept in the effect.
py::object RenderFrame(GlowEffect &effect, const py::object &value, const py::object &premultiplied,
                       bool withMatte) {
    SampleKind kind;
    ImageArray in = InputArray(value, premultiplied, &kind);
    if (kind.wide) return RenderWideFrame(effect, value, kind, withMatte);
    // The array cannot tell its channel order; it comes from the order keyword, which
    // ApplyKeywords stored. Gray images do not use it.
    in.order = effect.order;
    int32_t matteWidth = 0, matteHeight = 0;
    std::string reason;
    FrameRefusal refusal;
    {
        py::gil_scoped_release released;
        // The image is read in place, without a working copy, hence 0 work bytes.
        refusal = CheckFrame(effect, in.width, in.height, 0, &matteWidth, &matteHeight, &reason);
    }
    if (refusal != FrameFits) ThrowFrame(refusal, reason);
    ImageArray out;
    // Made while the GIL is held; the passes then write into its memory through out without
    // touching Python.
    py::array_t<uint8_t> result =
        withMatte ? NewArray(matteHeight, matteWidth, 4, 3, effect.order, &out)
                  : NewArray(in.height, in.width, in.channels,
                             py::reinterpret_borrow<py::array>(value).ndim(), effect.order, &out);
    bool rendered;
    {
        py::gil_scoped_release released;
        // As in RenderWideFrame, the hold ends before the GIL is taken back.
        FrameBudgetHold hold(effect);
        rendered = RenderMatte(effect, in, &reason);
        if (rendered && withMatte) WriteMatte(effect, out);
        if (rendered && !withMatte) WriteComposite(effect, out);
    }
    if (!rendered) throw std::runtime_error(reason);
    if (!withMatte) return std::move(result);
    return MatteResult(result, effect);
}

// The effect is held by one caller at a time; a second one is told so.
struct BusyHold {
    GlowEffect &effect;
    explicit BusyHold(GlowEffect &held) : effect(held) {
        // exchange tests and sets in one step, so of two threads one alone sees false. When this
        // throws, the destructor does not run, so the flag of the thread that is rendering stays
        // set.
        if (effect.busy.exchange(true))
            throw std::runtime_error(
                "innerglow.Effect: already rendering on another thread; an Effect renders one "
                "frame at a time, so give each thread an Effect of its own");
    }
    ~BusyHold() { effect.busy.store(false); }
};

// The complaints of a closed host as Python warnings.
void WarnComplaints(const std::vector<std::string> &complaints) {
    // Where warnings are turned into errors, PyErr_WarnEx fails and leaves an exception. It is
    // cleared because this also runs from a destructor, which must not let one out, and so that
    // the next complaints still follow.
    for (const std::string &complaint : complaints)
        if (PyErr_WarnEx(PyExc_RuntimeWarning, ("innerglow: host: " + complaint).c_str(), 1) != 0)
            PyErr_Clear();
}

// glow is null once the Effect is closed. modulePath is a copy, so the module property still
// answers then, and premultiplied stays a Python object because ReadSampleKind compares it by
// identity.
struct PythonEffect {
    std::unique_ptr<GlowEffect> glow;
    py::object premultiplied;
    std::string modulePath;
    // Does nothing after close(). It also runs when a bad keyword makes the constructor fail with
    // the module already loaded.
    ~PythonEffect() {
        if (glow) WarnComplaints(CloseGlowEffect(*glow));
    }
};

// The effect of an Effect that is open, as a file's operations want one.
GlowEffect &OpenGlow(PythonEffect &self) {
    // The returned reference ends with the Effect's closing, so callers take a BusyHold on it at
    // once, which makes a close() from another thread raise meanwhile.
    if (!self.glow) throw py::value_error("innerglow.Effect: the Effect is closed");
    return *self.glow;
}

// Closes the module now rather than when the Effect is collected.
void CloseEffectNow(PythonEffect &self) {
    // A second close(), or the end of a with block after one, does nothing.
    if (!self.glow) return;
    { BusyHold hold(*self.glow); }  // not while another thread renders with it
    // Emptied before the module is closed, because a warning can run Python code that calls back
    // into this Effect, which then finds it closed. The BusyHold above has its own block because
    // it refers to the effect that is destroyed here.
    std::unique_ptr<GlowEffect> closing = std::move(self.glow);
    WarnComplaints(CloseGlowEffect(*closing));
}

// The effects module-level calls borrow, by module path: one per thread
// rendering at once, kept for the next call.
struct EffectPool {
    // Guards idle. It is held while effects move in or out, not while a module is opened or
    // closed.
    std::mutex lock;
    // An effect in use is not in here: Borrow takes it out and Borrowed's destructor puts it back,
    // so two callers cannot get the same one.
    std::map<std::string, std::vector<std::unique_ptr<GlowEffect>>> idle;
};

EffectPool &Pool() {
    static EffectPool *pool = new EffectPool;  // lives as long as the process
    return *pool;
}

// key has to be set before effect, since the destructor files the effect under it.
struct Borrowed {
    std::string key;
    std::unique_ptr<GlowEffect> effect;
    ~Borrowed() {
        // Null when opening the module failed; there is nothing to put back then.
        if (!effect) return;
        std::lock_guard<std::mutex> guard(Pool().lock);
        // An effect goes back after a failed call too. Its leftover settings do no harm, because
        // ApplyKeywords starts from the defaults.
        Pool().idle[key].push_back(std::move(effect));
    }
};

// At the interpreter's exit the idle effects end as an Effect does, their
// module's misuse of the host reported.
void ClosePool() {
    // The effects are moved out under the lock and closed without it. A warning runs Python code,
    // which can hand the GIL to another thread; if that thread then wanted the lock, the two would
    // wait for each other.
    std::vector<std::unique_ptr<GlowEffect>> closing;
    {
        std::lock_guard<std::mutex> guard(Pool().lock);
        for (auto &entry : Pool().idle)
            for (auto &effect : entry.second) closing.push_back(std::move(effect));
        Pool().idle.clear();
    }
    for (auto &effect : closing) WarnComplaints(CloseGlowEffect(*effect));
}

void Borrow(const py::object &module, Borrowed &borrowed) {
    std::string given = module.is_none() ? "" : py::str(module).cast<std::string>();
    std::string notFound;
    // The file itself is the key: a relative path names another file from
    // another working folder.
    borrowed.key = ChooseModulePath(given, &notFound);
    char resolved[PATH_MAX];
    // Resolving links also lets two names of one file share their effects. When realpath fails, as
    // for a missing file, the chosen path stays the key.
    if (realpath(borrowed.key.c_str(), resolved) != nullptr) borrowed.key = resolved;
    {
        std::lock_guard<std::mutex> guard(Pool().lock);
        std::vector<std::unique_ptr<GlowEffect>> &idle = Pool().idle[borrowed.key];
        if (!idle.empty()) {
            // Taken from the back, so the effect returned last is used first.
            borrowed.effect = std::move(idle.back());
            idle.pop_back();
        }
    }
    // Opened with the lock free. It gets given and not the key, so that OpenForPython makes the
    // choice again and can name the places it searched.
    if (!borrowed.effect) borrowed.effect = OpenForPython(given);
}

// One call from arguments to result. Borrowed puts the effect back whether the call returns or
// throws. No BusyHold is needed, because a borrowed effect is out of the pool and no other caller
// can reach it.
py::object ApplyOnce(const py::object &image, const Keywords &k, const py::object &module,
                     bool withMatte) {
    GlowKeywords keywords = ReadKeywords(k);
    InputArray(image, k.premultiplied);  // the image is checked before any module load
    Borrowed borrowed;
    Borrow(module, borrowed);
    std::string message;
    if (!ApplyKeywords(*borrowed.effect, keywords, &message)) throw py::value_error(message);
    return RenderFrame(*borrowed.effect, image, k.premultiplied, withMatte);
}

// 16.16 fixed point to a double, exact for each int32_t: 819200 gives 12.5.
double Units(int32_t fixed) { return double(fixed) / 65536.0; }

py::dict SliderEntry(const std::string &name, const DeclaredSlider &slider, const char *unit) {
    py::dict entry;
    entry["name"] = name;
    entry["minimum"] = Units(slider.validMin);
    entry["maximum"] = Units(slider.validMax);
    entry["default"] = Units(slider.defaultValue);
    entry["decimals"] = slider.precision;
    entry["unit"] = unit;
    return entry;
}

py::list Words(const std::string &joined) {
    py::list words;
    size_t start = 0;
    for (;;) {
        size_t comma = joined.find(", ", start);
        // In "edge, center" the comma is at 4, so edge is taken and start moves to 6, past the
        // comma and the blank. With no further comma the count is npos, which takes the rest.
        words.append(joined.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return words;
        start = comma + 2;
    }
}

py::dict Parameters(const DeclaredEffect &declared) {
    // Fresh settings, not those of the borrowed effect, which may still hold an earlier caller's
    // values: the defaults reported are those a call without keywords gets.
    const CompositeSettings composite;
    const EffectSettings settings = DeclaredDefaults(declared);
    py::dict parameters;
    py::dict color;
    color["name"] = declared.names.color;
    color["default"] = HexColor(declared.colorDefault);
    parameters["color"] = color;
    parameters["blur"] = SliderEntry(declared.names.blur, declared.blur, "pixels");
    parameters["intensity"] = SliderEntry(declared.names.intensity, declared.intensity, "");
    py::dict type;
    type["name"] = declared.names.glowType;
    type["choices"] = Words(GlowTypeWords(declared, ", "));
    type["default"] = DefaultGlowTypeWord(declared);
    parameters["type"] = type;
    py::dict opacity;
    opacity["minimum"] = 0.0;
    opacity["maximum"] = double(MaxOpacityPercent);
    opacity["default"] = double(composite.opacityPercent);
    opacity["unit"] = "percent";
    parameters["opacity"] = opacity;
    py::dict mode;
    mode["choices"] = Words(ModeWords(", "));
    mode["default"] = ModeWord(composite.mode);
    parameters["mode"] = mode;
    py::dict quality;
    {
        py::list words;
        words.append(QualityWord(0));
        words.append(QualityWord(1));
        quality["choices"] = words;
    }
    quality["default"] = QualityWord(settings.quality);
    parameters["quality"] = quality;
    return parameters;
}

constexpr const char *kApplyDoc =
    R"doc(apply(image, *, blur=None, intensity=None, type=None, color=None, opacity=None, mode=None, downsample=None, quality=None, premultiplied=None, order="rgba", module=None)

The inner glow laid over image, as the innerglow tool renders it: a new
array of the same shape and dtype, the input untouched.

image: a numpy array H x W x 4 (colour and alpha), H x W x 3 (opaque
    colour) or H x W (gray, opaque; the result is the composite's gray with
    the weights Pillow converts RGB to L with), of uint8, uint16, float16 or
    float32: 8-bit and 16-bit as the tool composites 8-bit and 16-bit PNG
    files, float as it composites EXR files. Views and non-contiguous arrays
    are read where they are.
blur, intensity: numbers within the module's declared ranges (see
    parameters()); their declared defaults when None.
type: one of the module's Glow Type choices ("edge", "center").
color: the glow colour "RRGGBB" (or "#RRGGBB") in hexadecimal.
opacity: the glow's opacity in the composite, 0 to 100 percent, rounded to
    a whole percent as the tool rounds --opacity.
mode: one of the composite's blend modes ("screen", "normal").
downsample: the render resolution: one factor for both axes or
    (horizontal, vertical), each an int, float, fractions.Fraction or
    "X/Y" with 1 <= X <= Y.
quality: "high" or "draft".
premultiplied: whether the colour is premultiplied by alpha; by default
    straight for integers, premultiplied for float (as EXR stores it).
order: "rgba", or "bgra" for OpenCV's arrays (BGR for 3 channels).
module: the effect module file; by default the one beside this package
    (the build tree's or the installed one).

Raises TypeError or ValueError for a bad argument, with the tool's message
naming the keyword, OSError when the module cannot be loaded, MemoryError
when the frame would pass the memory budget.)doc";

constexpr const char *kMatteDoc =
    R"doc(matte(image, *, ..., module=None) -> (matte, (origin_x, origin_y))

The module's own output for image, with the keywords of apply(): the
grown frame as an H' x W' x 4 uint8 array of straight colour and alpha in
the given order, and the place of the image's top-left pixel in it.)doc";

constexpr const char *kParametersDoc = R"doc(parameters(module=None) -> dict

The parameters as the module declares them and the composite's: for each
keyword of apply() its name, range, default and choices.)doc";

constexpr const char *kEffectDoc =
    R"doc(Effect(*, blur=None, intensity=None, type=None, color=None, opacity=None, mode=None, downsample=None, quality=None, premultiplied=None, order="rgba", module=None)

The effect module loaded and set up once, with the keywords of apply(),
for a sequence of frames: Effect.apply(image) and Effect.matte(image).
An Effect renders one frame at a time: used from a second thread while it
renders, it raises RuntimeError; give each thread an Effect of its own.
close(), or the end of a with block, unloads the module.)doc";

}  // namespace

PYBIND11_MODULE(_innerglow, m) {
    // The docstrings' first lines give the signatures in Python's terms.
    py::options options;
    // pybind11 restores the former setting when options is destroyed, so the object must live
    // while the functions below are defined.
    options.disable_function_signatures();
    m.doc() =
        "The inner glow effect on numpy arrays, through the effect module as the "
        "innerglow tool runs it.";
    // apply and matte share this body. withMatte is captured by value because the inner function
    // is kept by Python after this one has returned.
    auto frameFunction = [](bool withMatte) {
        return [withMatte](const py::object &image, const py::object &blur,
                           const py::object &intensity, const py::object &type,
                           const py::object &color, const py::object &opacity,
                           const py::object &mode, const py::object &downsample,
                           const py::object &quality, const py::object &premultiplied,
                           const py::object &order, const py::object &module) {
            // Filled by position in the order of Keywords' fields. module stays apart, as it
            // chooses the effect and is not one of its settings.
            Keywords k{blur, intensity,  type,    color,         opacity,
                       mode, downsample, quality, premultiplied, order};
            return ApplyOnce(image, k, module, withMatte);
        };
    };
// Names go to parameters by position, so this list must keep the order of the parameters in the
// functions that use it. order defaults to None like the others, and ReadOrder turns that into
// rgba.
#define INNERGLOW_KEYWORDS                                                               \
    py::kw_only(), py::arg("blur") = py::none(), py::arg("intensity") = py::none(),      \
                   py::arg("type") = py::none(), py::arg("color") = py::none(),          \
                   py::arg("opacity") = py::none(), py::arg("mode") = py::none(),        \
                   py::arg("downsample") = py::none(), py::arg("quality") = py::none(),  \
                   py::arg("premultiplied") = py::none(), py::arg("order") = py::none(), \
                   py::arg("module") = py::none()
    // The pool is not destroyed at exit, so its effects are closed from here, while the
    // interpreter can still issue warnings.
    py::module_::import("atexit").attr("register")(py::cpp_function(&ClosePool));
    m.def("apply", frameFunction(false), kApplyDoc, py::arg("image"), INNERGLOW_KEYWORDS);
    m.def("matte", frameFunction(true), kMatteDoc, py::arg("image"), INNERGLOW_KEYWORDS);
    m.def(
        "parameters",
        [](const py::object &module) {
            // Loads the module when no idle effect has it, and leaves the effect in the pool for a
            // later apply or matte.
            Borrowed borrowed;
            Borrow(module, borrowed);
            // Reads the declarations alone, so no keywords need to be applied first.
            return Parameters(borrowed.effect->declared);
        },
        kParametersDoc, py::kw_only(), py::arg("module") = py::none());

    // An Effect does not use the pool: it loads the module on a host of its own and keeps it until
    // it is closed or collected. The keywords are applied once, in the constructor, and hold for
    // the frames that follow.
    py::class_<PythonEffect>(m, "Effect", kEffectDoc)
        .def(py::init([](const py::object &blur, const py::object &intensity,
                         const py::object &type, const py::object &color, const py::object &opacity,
                         const py::object &mode, const py::object &downsample,
                         const py::object &quality, const py::object &premultiplied,
                         const py::object &order, const py::object &module) {
                 Keywords k{blur, intensity,  type,    color,         opacity,
                            mode, downsample, quality, premultiplied, order};
                 // As in ApplyOnce, argument types are checked before the module is loaded.
                 GlowKeywords keywords = ReadKeywords(k);
                 auto effect = std::make_unique<PythonEffect>();
                 effect->glow =
                     OpenForPython(module.is_none() ? "" : py::str(module).cast<std::string>());
                 std::string message;
                 if (!ApplyKeywords(*effect->glow, keywords, &message))
                     throw py::value_error(message);
                 effect->premultiplied = premultiplied;
                 effect->modulePath = effect->glow->modulePath;
                 return effect;
             }),
             INNERGLOW_KEYWORDS)
        .def(
            "apply",
            [](PythonEffect &self, const py::object &image) {
                // A closed Effect is refused first. The hold covers the whole of RenderFrame,
                // which releases the GIL, so another thread can arrive here meanwhile and gets the
                // busy error.
                BusyHold hold(OpenGlow(self));
                return RenderFrame(*self.glow, image, self.premultiplied, false);
            },
            "apply(image) -> array\n\nThe glow laid over image with this Effect's settings, as "
            "innerglow.apply() gives it.",
            py::arg("image"))
        .def(
            "matte",
            [](PythonEffect &self, const py::object &image) {
                // The hold also covers the reading of the origin, so the tuple's two parts belong
                // to the same frame.
                BusyHold hold(OpenGlow(self));
                return RenderFrame(*self.glow, image, self.premultiplied, true);
            },
            "matte(image) -> (matte, (origin_x, origin_y))\n\nThe module's output for image, as "
            "innerglow.matte() gives it.",
            py::arg("image"))
        .def_property_readonly(
            "module", [](const PythonEffect &self) { return self.modulePath; },
            "The path of the effect module file this Effect loaded.")
        .def("close", &CloseEffectNow,
             "close()\n\nGlobalSetdown and unload now, reporting a module's misuse of the host as "
             "RuntimeWarning; the Effect renders no more. Also at the end of a with block.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PythonEffect &self, const py::args &) { CloseEffectNow(self); });
#undef INNERGLOW_KEYWORDS
}
