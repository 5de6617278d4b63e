"""The inner glow effect on numpy arrays.

The effect module runs through the same host and composite as the innerglow
command-line tool, so an array (uint8, uint16, float16 or float32) gets what
the tool writes for the same pixels and settings::

    import innerglow
    out = innerglow.apply(image, blur=12, intensity=100, type="center")
    effect = innerglow.Effect(blur=12, order="bgra")   # once for a sequence
    frames = [effect.apply(frame) for frame in frames]

parameters() lists the keywords' ranges, defaults and choices, read from
the module.
"""

from ._innerglow import Effect, apply, matte, parameters

__all__ = ["Effect", "apply", "matte", "parameters"]
