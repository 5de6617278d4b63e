"""Runs one PNG through GStreamer's frei0r-filter-innerglow as a stream of
frames, setting the element's mode property before each frame reaches it
(a pad probe on its sink pad, in the streaming thread, while the pipeline
plays), and writes frame i to out<i>.png.

    gstreamer_modes.py IN.png MODE0 MODE1 ...   (Mode values, one per frame)
"""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402


def main():
    source, modes = sys.argv[1], [float(value) for value in sys.argv[2:]]
    Gst.init(None)
    pipeline = Gst.parse_launch(
        f"multifilesrc location={source} loop=true num-buffers={len(modes)} "
        "caps=image/png,framerate=25/1 ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! "
        "frei0r-filter-innerglow name=glow color-r=1 color-g=0.5 color-b=0.25 "
        "intensity=0.3 opacity=1 screen=false ! videoconvert ! pngenc ! "
        "multifilesink location=out%d.png")
    glow = pipeline.get_by_name("glow")
    frames = iter(modes)

    def before_frame(pad, info):
        glow.set_property("mode", next(frames, 0.0))
        return Gst.PadProbeReturn.OK

    glow.get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, before_frame)
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(
        60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None or message.type != Gst.MessageType.EOS:
        print(message.parse_error() if message else "no end of stream", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
