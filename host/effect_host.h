// The host application's effect plug-in interface, as this module uses it.
//
// Declarations only: the records the host and the module exchange, the
// command numbers, the error codes and the callback types. Everything here
// is plain C with fixed-width fields so that a host built by any compiler
// can load the module.
//
// Text callbacks never write past a destination: every destination comes
// with its capacity in bytes, and FormatText receives its integers as an
// array with a count instead of a variadic list.
#ifndef INNERGLOW_HOST_EFFECT_HOST_H
#define INNERGLOW_HOST_EFFECT_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Commands handed to the command entry.
enum {
    CommandAbout = 0,
    CommandGlobalSetup = 1,
    CommandGlobalSetdown = 3,
    CommandParamsSetup = 4,
    CommandFrameSetup = 10,
    CommandRender = 11
};

// Error codes. Any other nonzero code from a host call is passed back unchanged.
enum {
    ErrNone = 0,
    ErrOutOfMemory = 4,
    ErrInvalidArgument = 5  // a record or value the command cannot work with
};

// Reply flags.
#define ReplyErrorMessage 0x100u
#define GlobalSetupFlags 0x200200u

// Capacity of the reply's message text, terminating zero included.
#define ReplyMessageCapacity 512

// Capacity of a parameter's name, terminating zero included.
#define ParamNameCapacity 32

// Parameter type codes.
enum { ParamTypeSlider = 2, ParamTypeColor = 5, ParamTypePopup = 7 };

// Selector of the private string service's table format.
#define StringTableFormat 4130

// The module's localized string table, as handed to OpenStringTable.
// A slot holds the address of a "key=default text" row and three words the
// string service may use as it likes; the slot after the last row has a null
// text.
typedef struct LocalizedString {
    const char *text;
    int64_t serviceWords[3];
} LocalizedString;

typedef struct StringTableDescriptor {
    const char *tag;
    int64_t slotCount;  // rows plus the terminating slot
    LocalizedString *slots;
    int64_t reserved;
} StringTableDescriptor;

typedef struct EffectRefOpaque *EffectRef;

// A handle points at a variable that holds the address of its block.
typedef void **HostHandle;

typedef struct Pixel8 {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} Pixel8;

// Right and bottom are exclusive.
typedef struct HostRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} HostRect;

typedef struct PixelBuffer {
    Pixel8 *data;      // first pixel of row 0
    int32_t rowBytes;  // signed distance between the starts of two rows
    int32_t width;
    int32_t height;
    HostRect extent;  // the pixels' area in the layer's own coordinates
} PixelBuffer;

// A downsample factor: numerator over denominator.
typedef struct DownsampleFactor {
    int32_t numerator;
    uint32_t denominator;
} DownsampleFactor;

typedef struct SliderValue {
    int32_t value;
    int32_t validMin;
    int32_t validMax;
    int32_t sliderMin;
    int32_t sliderMax;
    int32_t defaultValue;
    int16_t precision;
    int16_t displayFlags;
} SliderValue;

typedef struct ColorValue {
    Pixel8 value;
    Pixel8 defaultValue;
} ColorValue;

typedef struct PopupValue {
    int32_t value;
    int16_t choiceCount;
    int16_t defaultChoice;
    const char *choices;  // "|"-separated names; owned by the string service
} PopupValue;

typedef struct ParamSlot {
    int32_t type;
    char name[ParamNameCapacity];
    union {
        PixelBuffer layer;  // parameter 0, the input layer
        SliderValue slider;
        ColorValue color;
        PopupValue popup;
    } u;
} ParamSlot;

typedef struct EffectReply {
    int32_t version;
    HostHandle globalData;
    int32_t paramCount;
    int32_t width;
    int32_t height;
    int32_t originX;
    int32_t originY;
    uint32_t flags;
    char message[ReplyMessageCapacity];
} EffectReply;

struct HostContext;

// Called once per pixel; in is the source pixel (the destination itself when
// iterating in place), out the destination pixel.
typedef int32_t (*PixelFunction)(void *refcon, int32_t x, int32_t y, const Pixel8 *in, Pixel8 *out);

typedef struct HostUtilities {
    HostHandle (*NewHandle)(uint64_t size);
    void *(*LockHandle)(HostHandle handle);
    void (*DisposeHandle)(HostHandle handle);

    // area null: the whole buffer; color null: every byte becomes zero.
    int32_t (*FillBuffer)(EffectRef effectRef, const HostRect *area, const Pixel8 *color,
                          PixelBuffer *buffer);

    // Rectangles of equal size, each inside its own buffer.
    int32_t (*CopyBuffer)(EffectRef effectRef, const PixelBuffer *source, PixelBuffer *destination,
                          const HostRect *sourceRect, const HostRect *destinationRect);

    // source null: the destination is iterated in place; area null: the
    // whole destination. Progress runs from progressBase toward progressTotal.
    int32_t (*IteratePixels8)(struct HostContext *context, int32_t progressBase,
                              int32_t progressTotal, const PixelBuffer *source,
                              const HostRect *area, void *refcon, PixelFunction function,
                              PixelBuffer *destination);

    // Writes format into destination, each "%ld" taking the next of the
    // valueCount integers. Never writes more than capacity bytes and always
    // terminates the text when capacity is positive.
    int32_t (*FormatText)(char *destination, int32_t capacity, const char *format,
                          const int32_t *values, int32_t valueCount);

    // Copies text, cut at a character boundary to fit capacity with its
    // terminating zero.
    int32_t (*CopyText)(char *destination, int32_t capacity, const char *text);
} HostUtilities;

typedef struct HostContext {
    EffectRef effectRef;
    int32_t quality;
    int32_t outputOriginX;
    int32_t outputOriginY;
    DownsampleFactor downsampleX;
    DownsampleFactor downsampleY;
    HostHandle globalData;  // written by the module
    const HostUtilities *utilities;

    int32_t (*AddParam)(EffectRef effectRef, int32_t index, const ParamSlot *slot);
    // *table holds the descriptor's address on entry, the opened table on success.
    int32_t (*OpenStringTable)(void **table, int32_t format);
    const char *(*GetString)(void *table, int32_t row, int32_t reserved1, int32_t reserved2);
    int32_t (*CloseStringTable)(void **table);
} HostContext;

// The module's command entry, found by the name given at registration.
typedef int32_t (*FilterMainFunction)(int32_t command, HostContext *context, EffectReply *reply,
                                      ParamSlot **params, PixelBuffer *output);

// The value that registration hands with every record: 'eFKT'.
#define EffectRecordKind 0x65464B54

typedef int32_t (*RegisterEffectCallback)(void *hostData, const char *nameKey,
                                          const char *matchName, const char *categoryKey,
                                          const char *entryPointName, int32_t kind,
                                          int32_t firstValue, int32_t secondValue,
                                          int32_t reserved);

// The module's registration entry.
typedef int32_t (*PluginDataEntryFunctionType)(void *hostData, RegisterEffectCallback callback);

#ifdef __cplusplus
}
#endif

#endif
