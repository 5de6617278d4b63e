// Parses the command line into ToolOptions. Each option is one row of a table
// holding its name and the function that checks and stores its value, so a
// malformed value is refused with the option's own name. The effect's
// parameters are kept as given and checked against the module's declared
// ranges and choices later, with the same names; the --help text takes those
// ranges and defaults from the module too.
#include "tool/options.h"

#include <cstdio>
#include <cstring>

#include "minihost/minihost.h"
#include "composite/composite.h"
#include "session/effect_options.h"
#include "tool/memory_budget.h"
#include "tool/module_path.h"
#include "tool/output_file.h"

namespace {

// Takes a C string that must not be null, since std::string is built from it; the setters of
// options without a value are handed null and so can't use it.
std::string Quoted(const char *value) { return std::string("'") + value + "'"; }

// Only the form of the number is settled here, because the module is not loaded yet;
// ResolveEffectSettings compares the stored request with the declared range later.
bool SetBlur(const char *value, ToolOptions *options, std::string *message) {
    return ReadNumber("--blur", value, &options->request.blur, message);
}

bool SetIntensity(const char *value, ToolOptions *options, std::string *message) {
    return ReadNumber("--intensity", value, &options->request.intensity, message);
}

// An empty glowType is the mark for "not given", so an empty value is refused here; stored, it
// could not be told from a command line without --type.
bool SetType(const char *value, ToolOptions *options, std::string *message) {
    if (*value == '\0') {
        *message = "--type: the glow type is empty";
        return false;
    }
    options->request.glowType = value;
    return true;
}

bool SetColor(const char *value, ToolOptions *options, std::string *message) {
    if (!ReadColor("--color", value, &options->request.color, message)) return false;
    // Set only after the colour has been read. The flag is needed because the field's initial
    // value is itself a colour, so nothing in it could show that --color was absent;
    // ResolveEffectSettings looks at the flag alone.
    options->request.colorGiven = true;
    return true;
}

// One value fills both axes. They are stored straight into options->effect, not into the request,
// because they don't depend on what the module declares.
bool SetDownsample(const char *value, ToolOptions *options, std::string *message) {
    return ReadDownsample("--downsample", value, &options->effect.downsampleX,
                          &options->effect.downsampleY, message);
}

bool SetQuality(const char *value, ToolOptions *options, std::string *message) {
    return ReadQuality("--quality", value, &options->effect.quality, message);
}

bool SetOpacity(const char *value, ToolOptions *options, std::string *message) {
    return ReadOpacity("--opacity", value, &options->composite.opacityPercent, message);
}

bool SetMode(const char *value, ToolOptions *options, std::string *message) {
    return ReadMode("--mode", value, &options->composite.mode, message);
}

// Takes MiB and stores bytes: 64 becomes 64 << 20 = 67108864.
bool SetMemoryBudget(const char *value, ToolOptions *options, std::string *message) {
    int64_t mebibytes = 0;
    if (!ParseWhole(value, &mebibytes)) {
        *message = "--max-memory: " + Quoted(value) + " is not a whole number of MiB";
        return false;
    }
    // Checked before the cast and the shift: a negative count would turn into a huge unsigned one,
    // and the upper limit of 2^20 MiB keeps the result at or below 2^40 bytes, far from
    // overflowing 64 bits.
    if (mebibytes < 1 || mebibytes > (1 << 20)) {
        *message = std::string("--max-memory: ") + value + " is out of range (1 to 1048576 MiB)";
        return false;
    }
    options->memoryBudgetBytes = uint64_t(mebibytes) << 20;
    return true;
}

// 0 is refused although the field can hold it, because there it means one job per usable CPU;
// leaving the option out is the way to ask for that. The limit of 1024 also makes the narrowing to
// int32_t lossless.
bool SetJobs(const char *value, ToolOptions *options, std::string *message) {
    int64_t jobs = 0;
    if (!ParseWhole(value, &jobs) || jobs < 1 || jobs > 1024) {
        *message = "--jobs: " + Quoted(value) + " is not a whole number from 1 to 1024";
        return false;
    }
    options->jobs = int32_t(jobs);
    return true;
}

bool SetCompression(const char *value, ToolOptions *options, std::string *message) {
    // Walks the enum as a range of integers, so the constants from CompressionFast to
    // CompressionSmall must stay consecutive and kCompressionNames must list its words in the same
    // order. The match is exact, case included.
    for (int choice = CompressionFast; choice <= CompressionSmall; ++choice)
        if (std::strcmp(value, kCompressionNames[choice]) == 0) {
            options->compression = PngCompression(choice);
            // Records that the choice was made by the user, which the value can't show when the
            // word typed is the default one.
            options->compressionGiven = true;
            return true;
        }
    *message = "--compression: " + Quoted(value) + " is not one of " +
               JoinedWords(kCompressionNames, ", ");
    return false;
}

bool SetFrames(const char *value, ToolOptions *options, std::string *message) {
    return ParseFrameList(value, &options->frames, message);
}

// Like the other options without a value, this is called with a null value, so the parameter is
// left unnamed and must not be read.
bool SetVerify(const char *, ToolOptions *options, std::string *) {
    options->verify = true;
    return true;
}

// A chunkSize above 0 is also what switches the chunk listing on in CheckCombination, so 0 has to
// be an error and not a silent "off". The number is parsed straight into the field, which may
// therefore hold a refused value after a failure; options are not to be used once parsing has
// failed.
bool SetChunks(const char *value, ToolOptions *options, std::string *message) {
    if (!ParseWhole(value, &options->chunkSize) || options->chunkSize < 1 ||
        options->chunkSize > kMostFramesInARange) {
        *message = "--chunks: " + Quoted(value) + " is not a whole number of frames from 1 to " +
                   std::to_string(kMostFramesInARange);
        return false;
    }
    return true;
}

bool SetSkipExisting(const char *, ToolOptions *options, std::string *) {
    options->skipExisting = true;
    return true;
}

bool SetProgress(const char *value, ToolOptions *options, std::string *message) {
    // Depends on the ProgressStyle constants being consecutive and in the order of
    // kProgressStyleNames, as the search in SetCompression does for its own enum.
    for (int style = ProgressAuto; style <= ProgressLines; ++style)
        if (std::strcmp(value, kProgressStyleNames[style]) == 0) {
            options->progress = ProgressStyle(style);
            return true;
        }
    *message =
        "--progress: " + Quoted(value) + " is not one of " + JoinedWords(kProgressStyleNames, ", ");
    return false;
}

// The empty path is kept out because CheckCombination reads an empty output as "-o was not given"
// and would report the wrong mistake. A lone "-" passes and stands for standard output.
bool SetOutput(const char *value, ToolOptions *options, std::string *message) {
    if (*value == '\0') {
        *message = "-o: the output path is empty";
        return false;
    }
    options->output = value;
    return true;
}

// An empty value is accepted and leaves the same state as no --module at all, the module beside
// the executable.
bool SetModule(const char *value, ToolOptions *options, std::string *) {
    options->modulePath = value;
    return true;
}

bool SetMatte(const char *, ToolOptions *options, std::string *) {
    options->matte = true;
    return true;
}

bool SetAbout(const char *, ToolOptions *options, std::string *) {
    options->about = true;
    return true;
}

bool SetInfo(const char *, ToolOptions *options, std::string *) {
    options->info = true;
    return true;
}

bool SetHelp(const char *, ToolOptions *options, std::string *) {
    options->help = true;
    return true;
}

// takesValue and store must agree: with false, ApplyOption passes null as the value, so a setter
// that reads its value needs true here.
struct OptionRow {
    const char *name;
    bool takesValue;
    bool (*store)(const char *value, ToolOptions *options, std::string *message);
};

// A new option needs a setter and a row here, plus its lines in UsageText, which are written
// separately. Two spellings of one option are two rows sharing a setter. Setters overwrite what an
// earlier use stored, so "--jobs 2 --jobs 4" leaves 4.
const OptionRow kOptionTable[] = {
    {"--blur", true, SetBlur},
    {"--intensity", true, SetIntensity},
    {"--type", true, SetType},
    {"--color", true, SetColor},
    {"--downsample", true, SetDownsample},
    {"--quality", true, SetQuality},
    {"--opacity", true, SetOpacity},
    {"--mode", true, SetMode},
    {"--max-memory", true, SetMemoryBudget},
    {"--jobs", true, SetJobs},
    {"--compression", true, SetCompression},
    {"--frames", true, SetFrames},
    {"--skip-existing", false, SetSkipExisting},
    {"--verify", false, SetVerify},
    {"--chunks", true, SetChunks},
    {"--progress", true, SetProgress},
    {"--module", true, SetModule},
    {"-o", true, SetOutput},
    {"--output", true, SetOutput},
    {"--matte", false, SetMatte},
    {"--about", false, SetAbout},
    {"--info", false, SetInfo},
    {"--help", false, SetHelp},
    {"-h", false, SetHelp},
};

// Names must match in full; an abbreviation such as "--qual" gives null, which ApplyOption reports
// as an unknown option.
const OptionRow *FindOption(const std::string &name) {
    for (const OptionRow &row : kOptionTable)
        if (name == row.name) return &row;
    return nullptr;
}

// Applies argv[*index] (and its value), advancing *index past what it used.
bool ApplyOption(int argc, char **argv, int *index, ToolOptions *options, std::string *message) {
    std::string word = argv[*index];
    std::string name = word, inlineValue;
    size_t equals = word.find('=');
    // Only words starting with "--" may carry their value after "=". "-o=x.png" is looked up whole
    // and refused as unknown.
    bool hasInlineValue = word.rfind("--", 0) == 0 && equals != std::string::npos;
    if (hasInlineValue) {
        // Splits at the first "=", so the value may contain more of them: "--output=a=b.png" gives
        // the value "a=b.png". "--output=" counts as having a value, an empty one, which SetOutput
        // then refuses.
        name = word.substr(0, equals);
        inlineValue = word.substr(equals + 1);
    }
    const OptionRow *row = FindOption(name);
    if (!row) {
        *message = "unknown option '" + name + "' (see --help)";
        return false;
    }
    if (!row->takesValue) {
        // "--verify=no" is an error; ignoring the value would switch on the very thing the user
        // meant to switch off.
        if (hasInlineValue) {
            *message = name + " takes no value";
            return false;
        }
        return row->store(nullptr, options, message);
    }
    // The pointer is into a local string that ends with this call, so a setter has to copy what it
    // keeps, as the assignments to std::string fields do.
    if (hasInlineValue) return row->store(inlineValue.c_str(), options, message);
    if (*index + 1 >= argc) {
        *message = name + " needs a value";
        return false;
    }
    // Moves the caller's loop index onto the value, so that the loop's own increment then steps
    // past it. The next word is taken whatever it looks like, which lets "-o -" work; it also
    // means "-o --matte" names an output called "--matte".
    ++*index;
    return row->store(argv[*index], options, message);
}

// The order of the tests decides which request wins: help, then --chunks, --verify, --about or
// --info, and last a render. Each mode returns before the demands of the later ones are made, so
// --chunks needs neither input nor output and --verify needs no input. A false return has always
// set the message.
bool CheckCombination(const ToolOptions &options, std::string *message) {
    // Help is shown even with an otherwise incomplete command line, but a malformed option before
    // or after it has already failed in ParseOptions.
    if (options.help) return true;
    if (options.chunkSize > 0) {
        if (!options.frames.given) *message = "--chunks needs the frames to cut, --frames LIST";
        return options.frames.given;
    }
    if (options.verify && options.output.empty()) {
        *message = "--verify needs the outputs to check, -o PATTERN or -o FILE";
        return false;
    }
    if (options.verify) return true;
    if (options.about || options.info) {
        if (!options.inputs.empty()) {
            *message = "--about and --info take no input files";
            return false;
        }
        return true;
    }
    if (options.inputs.empty()) {
        *message = "no input file given (see --help)";
        return false;
    }
    if (options.output.empty()) {
        *message = "no output given: use -o FILE, or -o DIR for several inputs";
        return false;
    }
    if (IsStandardOutput(options.output) && options.inputs.size() > 1) {
        *message = "-o -: standard output takes one image; use -o DIR for several inputs";
        return false;
    }
    return true;
}

}  // namespace

// Options and inputs may be mixed in any order, since combinations are judged only after the last
// word. The options passed in should be fresh: inputs are appended and nothing is reset.
ParseOutcome ParseOptions(int argc, char **argv, ToolOptions *options, std::string *message) {
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const char *word = argv[index];
        // Only the first "--" ends the options; after it, words such as "-plate.png" or a second
        // "--" are input names.
        if (!optionsEnded && std::strcmp(word, "--") == 0) {
            // A lone "-" has no second character and so falls through to the inputs, where it
            // means standard input.
            optionsEnded = true;
        } else if (!optionsEnded && word[0] == '-' && word[1] != '\0') {
            // Passes the index by address because an option with a separate value uses up two
            // words.
            if (!ApplyOption(argc, argv, &index, options, message)) return ParseUsageError;
        } else {
            options->inputs.push_back(word);
        }
    }
    return CheckCombination(*options, message) ? ParseOk : ParseUsageError;
}

namespace {

// The meaning starts in column 24: two spaces, the option padded to 20, one space. An empty option
// gives a continuation line under the one above. Text past 255 characters is cut, newline
// included, so longer explanations have to be split over several calls.
std::string HelpLine(const std::string &option, const std::string &meaning) {
    char text[256];
    std::snprintf(text, sizeof text, "  %-20s %s\n", option.c_str(), meaning.c_str());
    return text;
}

// The mode words, a few to a help line.
std::string ModeHelpLines() {
    std::string lines, line;
    for (const BlendModeName &mode : kBlendModeNames) {
        // The 2 counts the ", " before the word. With 45 characters in the line, a word of 3 gives
        // 50 and still fits, while one of 4 gives 51 and starts a new line. The test for an empty
        // line keeps a long first word from producing a blank line.
        if (!line.empty() && line.size() + std::strlen(mode.word) + 2 > 50) {
            lines += HelpLine("", line + ",");
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + std::string(mode.word);
    }
    // The last line is still pending when the loop ends, and is the one written without a trailing
    // comma.
    return lines + HelpLine("", line);
}

// The four effect options, with the module's ranges and defaults when known.
std::string EffectHelp(const DeclaredEffect *declared, const std::string &unreadable) {
    // Without declared parameters the options are still listed, with the reason in unreadable, so
    // --help stays useful when the module can't be read.
    if (!declared) {
        return "Effect parameters (the module's ranges and defaults could not be read:\n" +
               unreadable + "):\n" +
               HelpLine("--blur PX", "glow size in pixels, decimals allowed") +
               HelpLine("--intensity N", "glow strength, decimals allowed") +
               HelpLine("--type NAME", "glow type, one of the module's choices") +
               HelpLine("--color RRGGBB", "glow colour in hexadecimal");
    }
    const DeclaredEffect &d = *declared;
    return "Effect parameters (the module's declared defaults in brackets):\n" +
           HelpLine("--blur PX", "glow size, " + RangeText(d.blur, " pixels") +
                                     ", decimals allowed [" + FixedText(d.blur.defaultValue) +
                                     "]") +
           HelpLine("--intensity N", "glow strength, " + RangeText(d.intensity, "") +
                                         ", decimals allowed [" +
                                         FixedText(d.intensity.defaultValue) + "]") +
           HelpLine("--type " + GlowTypeWords(d, "|"),
                    "glow type [" + DefaultGlowTypeWord(d) + "]") +
           HelpLine("--color RRGGBB",
                    "glow colour in hexadecimal [" + HexColor(d.colorDefault) + "]");
}

// The default budget on this machine and where it comes from.
std::string BudgetHelp(const BudgetChoice &choice) {
    // Turns bytes back into the MiB that --max-memory takes, rounding down: 1610612736 bytes show
    // as 1536.
    return std::to_string(choice.bytes >> 20) + " here: " + choice.source;
}

}  // namespace

bool ResolveEffectSettings(const DeclaredEffect &declared, ToolOptions *options,
                           std::string *message) {
    const EffectRequest &request = options->request;
    EffectSettings &effect = options->effect;
    // The colour has no range to check, so it is settled first and can't fail.
    effect.color = request.colorGiven ? request.color : declared.colorDefault;
    // Stops at the first value refused, in the order blur, intensity, type, so the message is
    // about that one. On false, options->effect may be partly filled and should not be rendered
    // with.
    return ResolveNumber("--blur", request.blur, declared.blur, " pixels", &effect.blur, message) &&
           ResolveNumber("--intensity", request.intensity, declared.intensity, "",
                         &effect.intensity, message) &&
           ResolveGlowType("--type", declared, request.glowType, &effect.glowType, message);
}

std::string UsageText(const DeclaredEffect *declared, const std::string &unreadable,
                      const BudgetChoice &budget) {
    // The tool's own defaults, as a fresh set of options holds them.
    const ToolOptions defaults;
    auto factor = [](DownsampleFactor f) {
        return std::to_string(f.numerator) + "/" + std::to_string(f.denominator);
    };
    std::string downsample = factor(defaults.effect.downsampleX);
    // The second factor is shown only when the axes differ: 1/2 on both gives "1/2", while 1/2 and
    // 1/4 give "1/2,1/4", the form the option itself takes.
    if (factor(defaults.effect.downsampleY) != downsample)
        downsample += "," + factor(defaults.effect.downsampleY);
    // The text is joined, not formatted, so "%04d" stands in it literally; print it as data, never
    // as a printf format. The line for "--downsample X1/Y1,X2/Y2" is written out by hand because
    // its 24 characters overrun the 20 that HelpLine pads to.
    return "usage: innerglow [options] INPUT.png... -o OUTPUT\n"
           "       innerglow [options] PLATE.%04d.png --frames LIST -o OUT.%04d.png\n"
           "       innerglow --frames LIST --verify -o OUT.%04d.png\n"
           "       innerglow --frames LIST --chunks N\n"
           "\n"
           "Runs the inner glow effect module on PNG images, as a host does.\n"
           "One input writes to -o FILE; several inputs write into -o DIR,\n"
           "keeping their file names (a trailing slash always means a folder).\n"
           "A name with %04d (or %d) is numbered: --frames gives the frames.\n"
           "An input - is standard input, and -o - standard output.\n"
           "\n" +
           EffectHelp(declared, unreadable) + "Host settings:\n" +
           HelpLine("--downsample X/Y", "render resolution factor on both axes, or") +
           "  --downsample X1/Y1,X2/Y2  horizontal and vertical factors [" + downsample + "]\n" +
           HelpLine("--quality " + QualityWords("|"),
                    std::string("render quality [") + QualityWord(defaults.effect.quality) + "]") +
           HelpLine("--module PATH", std::string("the effect module [") + kModuleFileName +
                                         " beside this tool, or in") +
           HelpLine("", std::string(kInstalledModuleFolder) + " from it when installed]") +
           HelpLine("--max-memory MIB", "refuse images needing more memory; the frames") +
           HelpLine("", "a sequence renders at once stay within it") +
           HelpLine("", "[" + BudgetHelp(budget) + "]") +
           HelpLine("--jobs N", "frames of a sequence rendered at once [one per CPU") +
           HelpLine("", "this process may use: " + std::to_string(minihost::UsableCpus()) + "]") +
           HelpLine("--frames LIST", "the frames of a numbered input: A, A-B, A-BxSTEP") +
           HelpLine("", "(or A-B/STEP), or a list of these: 1,5,9-12") +
           HelpLine("--progress lines", "timestamped lines on standard error, for a log: each") +
           HelpLine("", "frame's start, its end and time, the run's totals") +
           HelpLine("", std::string("[") + kProgressStyleNames[defaults.progress] +
                            ": a bar on a terminal]") +
           "Render farms:\n" +
           HelpLine("--verify", "render nothing: list each output of the command") +
           HelpLine("", "line (or of -o PATTERN and --frames) missing or") +
           HelpLine("", "not a complete file on standard output; exit 1 if any") +
           HelpLine("--chunks N", "render nothing: print --frames in chunks of N") +
           HelpLine("", "frames, one per line, as --frames takes them") + "Output:\n" +
           HelpLine("-o, --output PATH", "output file ('-': standard output), or folder") +
           HelpLine("", "for several inputs") +
           HelpLine("--skip-existing", "leave outputs that are there and complete; remove") +
           HelpLine("", "the temporary files killed runs left beside them") +
           HelpLine("--opacity PERCENT", "glow opacity in the composite, 0 to " +
                                             std::to_string(MaxOpacityPercent) + ", decimals") +
           HelpLine("", "rounded to a whole percent [" +
                            std::to_string(defaults.composite.opacityPercent) + "]") +
           HelpLine("--mode MODE", std::string("how the glow colour is laid on [") +
                                       kBlendModeNames[defaults.composite.mode].word + "]:") +
           ModeHelpLines() +
           HelpLine("--compression " + JoinedWords(kCompressionNames, "|"),
                    std::string("compression: quicker or smaller files [") +
                        kCompressionNames[defaults.compression] + "]") +
           HelpLine("--matte", "write the module's output buffer instead (the") +
           HelpLine("", "grown frame), and print 'origin X Y' (on standard") +
           HelpLine("", "error with -o -)") + "Information:\n" +
           HelpLine("--about", "print the module's About text") +
           HelpLine("--info", "print the registration record and parameters") +
           HelpLine("-h, --help", "print this text") +
           "\n"
           "Exit status: 0 success, 1 a failed input, output or module, 2 a usage error.\n";
}
