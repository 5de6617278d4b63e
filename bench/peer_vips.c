// The libvips peer of the peer benchmark: the same inner glow as the tool,
// in one process through libvips' C API (its natural fast form: one lazy,
// threaded pipeline per image, decoded and encoded as it streams).
//
// The glow matte is a Gaussian blur of the alpha (sigma chosen by the caller
// to match the tool's tent), taken with a transparent surround, inverted for
// Edge, times the gain, limited to 255. The glow colour is screened over the
// colour by the matte times the opacity; the alpha is kept:
//     out = C + (255 - C) * G * m * opacity / 255^2
// which is the screen blend's target mixed over C. PNGs are written at
// libvips' default settings.
//
// Usage: peer_vips SIGMA GAIN EDGE(0|1) RRGGBB OPACITY OUTPUT INPUT...
//   one input writes OUTPUT; several write into the folder OUTPUT.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

typedef struct {
    double sigma;
    double gain;
    int edge;
    double glow[3];
    double opacity;
} GlowSettings;

// The blurred alpha, with zero beyond the image's edges (the tool's frame
// grows transparent around the layer), cropped back to the image.
static int BlurredAlpha(VipsObject *scope, VipsImage *alpha, double sigma, VipsImage **out) {
    VipsImage **t = (VipsImage **)vips_object_local_array(scope, 2);
    int margin = (int)(3.0 * sigma + 2.0);
    int w = alpha->Xsize, h = alpha->Ysize;
    if (vips_embed(alpha, &t[0], margin, margin, w + 2 * margin, h + 2 * margin, "extend",
                   VIPS_EXTEND_BLACK, NULL) ||
        vips_gaussblur(t[0], &t[1], sigma, NULL) ||
        vips_crop(t[1], out, margin, margin, w, h, NULL))
        return -1;
    return 0;
}

static int RenderOne(const char *input, const char *output, const GlowSettings *s) {
    VipsObject *scope = VIPS_OBJECT(vips_image_new());
    VipsImage **t = (VipsImage **)vips_object_local_array(scope, 16);
    int failed = !(t[0] = vips_image_new_from_file(input, "access", VIPS_ACCESS_SEQUENTIAL, NULL));
    // 16-bit images at 16 bits: the same job with 65535 for 255.
    int wide = !failed && t[0]->BandFmt == VIPS_FORMAT_USHORT;
    double max = wide ? 65535.0 : 255.0;
    VipsBandFormat format = wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
    double matte_scale = s->edge ? -s->gain : s->gain;
    double matte_offset = s->edge ? max * s->gain : 0.0;
    double weight[3], half[3] = {0.5, 0.5, 0.5};
    for (int c = 0; c < 3; ++c) weight[c] = s->glow[c] * (max / 255.0) * s->opacity / (max * max);
    failed = failed || vips_extract_band(t[0], &t[1], 0, "n", 3, NULL) ||
             vips_extract_band(t[0], &t[2], 3, NULL) ||
             BlurredAlpha(scope, t[2], s->sigma, &t[3]) ||
             // matte m = clamp(gain * (max - blur)) for Edge, clamp(gain * blur) for Center
             vips_linear1(t[3], &t[4], matte_scale, matte_offset, NULL) ||
             vips_cast(t[4], &t[5], format, NULL) ||
             // (max - C) * m * G * opacity / max^2, rounded, added to C
             vips_invert(t[1], &t[6], NULL) || vips_multiply(t[6], t[5], &t[7], NULL) ||
             vips_linear(t[7], &t[8], weight, half, 3, NULL) || vips_add(t[1], t[8], &t[9], NULL) ||
             vips_cast(t[9], &t[10], format, NULL) || vips_bandjoin2(t[10], t[2], &t[11], NULL) ||
             vips_image_write_to_file(t[11], output, NULL);
    if (failed) fprintf(stderr, "peer_vips: %s: %s\n", input, vips_error_buffer());
    g_object_unref(scope);
    return failed ? -1 : 0;
}

int main(int argc, char **argv) {
    if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
    if (argc < 8) {
        fprintf(stderr, "usage: peer_vips SIGMA GAIN EDGE RRGGBB OPACITY OUTPUT INPUT...\n");
        return 2;
    }
    GlowSettings s;
    s.sigma = atof(argv[1]);
    s.gain = atof(argv[2]);
    s.edge = atoi(argv[3]);
    unsigned long rgb = strtoul(argv[4], NULL, 16);
    s.glow[0] = (double)((rgb >> 16) & 255);
    s.glow[1] = (double)((rgb >> 8) & 255);
    s.glow[2] = (double)(rgb & 255);
    s.opacity = atof(argv[5]) / 100.0;
    const char *output = argv[6];
    int inputs = argc - 7, status = 0;
    for (int i = 0; i < inputs; ++i) {
        const char *input = argv[7 + i];
        char path[4096];
        if (inputs > 1) {
            const char *name = strrchr(input, '/');
            snprintf(path, sizeof path, "%s/%s", output, name ? name + 1 : input);
        } else {
            snprintf(path, sizeof path, "%s", output);
        }
        if (RenderOne(input, path, &s)) status = 1;
    }
    vips_shutdown();
    return status;
}
