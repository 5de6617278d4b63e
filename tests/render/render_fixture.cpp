// The shared render fixture; see render_fixture.h.
#include "tests/render/render_fixture.h"

#include <cstring>
#include <string>

// A fatal failure here skips the test body, yet TearDown still runs. The module has to be loaded
// before SetupEffect can send it commands, and the effect set up before a test indexes
// host.params.
void RenderFixture::SetUp() {
    std::string error;
    ASSERT_TRUE(minihost::LoadModule(host, INNERGLOW_MODULE_PATH, &error)) << error;
    ASSERT_EQ(minihost::SetupEffect(host), 0);
    host.context.downsampleX = host.context.downsampleY = {1, 1};
    host.context.outputOriginX = host.context.outputOriginY = 0;
}

// The setdown command needs the module still loaded, so it precedes the unload. Problems are read
// last, so those recorded during these two steps fail the test as well.
void RenderFixture::TearDown() {
    minihost::RunCommand(host, CommandGlobalSetdown);
    minihost::UnloadModule(host);
    for (const std::string &problem : host.record.problems) ADD_FAILURE() << problem;
}

// Blur and intensity are raw 16.16 values, 5 << 16 for 5, and may lie outside the declared ranges.
// A failing ASSERT leaves this function but not the calling test.
void RenderFixture::SetParams(int32_t blur, int32_t intensity, int32_t glowType) {
    ASSERT_TRUE(minihost::SetSliderValue(host, kBlur, blur));
    ASSERT_TRUE(minihost::SetSliderValue(host, kIntensity, intensity));
    ASSERT_TRUE(minihost::SetPopupValue(host, kGlowType, glowType));
}

void RenderFixture::SetColor(Pixel8 color) { host.params[kColor].u.color.value = color; }

// Reads the slots at the time of the call, so it belongs after SetParams and SetColor. The factors
// are not taken from host.context; a test at reduced resolution has to pass them.
ReferenceGlow RenderFixture::Glow(DownsampleFactor x, DownsampleFactor y) {
    return ReferenceGlowFor(host.params[kColor].u.color.value, host.params[kBlur].u.slider.value,
                            host.params[kIntensity].u.slider.value,
                            host.params[kGlowType].u.popup.value, x, y);
}

// Rebuilt on each call; the returned array is good until the next call or until host.params is
// resized.
ParamSlot **RenderFixture::Slots() {
    slots.clear();
    for (ParamSlot &slot : host.params) slots.push_back(&slot);
    return slots.data();
}

int32_t RenderFixture::RenderInto(const std::vector<Pixel8> &layer, int32_t layerWidth,
                                  int32_t layerHeight, HostRect extent,
                                  const ReferenceOutput &placement, std::vector<Pixel8> *out) {
    const int32_t width = placement.width, height = placement.height;
    // A side of 0 or less gives an empty buffer, which is then handed over as a null pointer.
    out->assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0), kUntouched);
    output = {
        out->empty() ? nullptr : out->data(), width * 4, width, height, {0, 0, width, height}};
    // Slot 0 is the layer. It keeps pointing at the caller's pixels after the call, so they must
    // outlive any later use of the slot.
    host.params[0].u.layer = {layer.empty() ? nullptr : const_cast<Pixel8 *>(layer.data()),
                              layerWidth * 4, layerWidth, layerHeight, extent};
    host.context.outputOriginX = placement.originX;
    host.context.outputOriginY = placement.originY;
    host.context.downsampleX = host.context.downsampleY = {1, 1};
    return minihost::CallFilterMain(host, CommandRender, &host.reply, Slots(), &output);
}

// Borrows the layer's pixels, which must outlive the request. Fields not set here keep their
// defaults.
minihost::FrameRequest Request(const std::vector<Pixel8> &layer, int32_t width, int32_t height) {
    minihost::FrameRequest request;
    request.layer = layer.data();
    request.width = width;
    request.height = height;
    return request;
}

std::vector<Pixel8> ReferenceFrame(const std::vector<Pixel8> &layer, int32_t width, int32_t height,
                                   const minihost::FrameResult &frame, const ReferenceGlow &glow) {
    return ReferenceRender(ReferenceLayerAtZero(layer, width, height),
                           ReferenceOutput{frame.width, frame.height, frame.originX, frame.originY},
                           glow);
}

void ExpectPixels(const std::vector<Pixel8> &got, const std::vector<Pixel8> &want, int32_t width) {
    ASSERT_EQ(got.size(), want.size());
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        // The count goes up for each mismatch, but first is stored while it is still 0, so it
        // stays at the earliest one.
        if (std::memcmp(&got[i], &want[i], sizeof(Pixel8)) != 0 && wrong++ == 0) first = i;
    }
    if (wrong == 0) return;
    const Pixel8 &g = got[first], &w = want[first];
    // An index splits into column and row: 25 in an output 12 wide is x 1, y 2.
    ADD_FAILURE() << wrong << " wrong pixels, the first at x " << first % width << " y "
                  << first / width << ": " << int(g.alpha) << "/" << int(g.red) << "/"
                  << int(g.green) << "/" << int(g.blue) << ", expected " << int(w.alpha) << "/"
                  << int(w.red) << "/" << int(w.green) << "/" << int(w.blue);
}
