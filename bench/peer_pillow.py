#!/usr/bin/python3
# The Pillow peer of the peer benchmark: the same inner glow as the tool, in
# one Python process with Pillow's own C routines (saved at Pillow's default
# PNG settings, one image after the other).
#
# The glow matte is the tool's kind of blur: Pillow's box blur twice, each a
# box BOX pixels wide (a tent), over the alpha surrounded by BOX transparent
# pixels (the tool's frame grows transparent around the layer); inverted for
# Edge, times the gain, limited to 255, times the opacity (one table
# lookup). The glow colour is screened over the colour (ImageChops.screen)
# and mixed in by that weight (Image.composite); the alpha is kept.
#
# Usage: peer_pillow.py BOX GAIN EDGE(0|1) RRGGBB OPACITY OUTPUT INPUT...
#   one input writes OUTPUT; several write into the folder OUTPUT.
import os
import sys

from PIL import Image, ImageChops, ImageFilter, ImageOps


def weight_table(gain, edge, opacity):
    table = []
    for blurred in range(256):
        matte = min(255.0, gain * ((255 - blurred) if edge else blurred))
        table.append(int(matte * opacity / 100.0 + 0.5))
    return table


def render(source, box, table, glow):
    source = source.convert("RGBA")
    alpha = source.getchannel("A")
    box_blur = ImageFilter.BoxBlur((box - 1) / 2.0)
    padded = ImageOps.expand(alpha, border=box, fill=0)
    blurred = padded.filter(box_blur).filter(box_blur)
    blurred = blurred.crop((box, box, box + alpha.width, box + alpha.height))
    weight = blurred.point(table)
    colour = source.convert("RGB")
    screened = ImageChops.screen(colour, Image.new("RGB", colour.size, glow))
    result = Image.composite(screened, colour, weight)
    result.putalpha(alpha)
    return result


def main():
    box, gain, edge = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3] == "1"
    rgb = int(sys.argv[4], 16)
    glow = ((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255)
    table = weight_table(gain, edge, float(sys.argv[5]))
    output, inputs = sys.argv[6], sys.argv[7:]
    for path in inputs:
        target = os.path.join(output, os.path.basename(path)) if len(inputs) > 1 else output
        with Image.open(path) as source:
            render(source, box, table, glow).save(target)


if __name__ == "__main__":
    main()
