from fractions import Fraction
from os import PathLike
from typing import Any, Literal, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

Number = Union[int, float]
Factor = Union[int, float, Fraction, str]
Downsample = Union[Factor, Tuple[Factor, Factor]]
Order = Literal["rgba", "bgra"]
ModulePath = Union[str, "PathLike[str]"]

def apply(
    image: npt.NDArray[Any],
    *,
    blur: Optional[Number] = ...,
    intensity: Optional[Number] = ...,
    type: Optional[str] = ...,
    color: Optional[str] = ...,
    opacity: Optional[Number] = ...,
    mode: Optional[str] = ...,
    downsample: Optional[Downsample] = ...,
    quality: Optional[Literal["draft", "high"]] = ...,
    premultiplied: Optional[bool] = ...,
    order: Optional[Order] = ...,
    module: Optional[ModulePath] = ...,
) -> npt.NDArray[Any]: ...
def matte(
    image: npt.NDArray[Any],
    *,
    blur: Optional[Number] = ...,
    intensity: Optional[Number] = ...,
    type: Optional[str] = ...,
    color: Optional[str] = ...,
    opacity: Optional[Number] = ...,
    mode: Optional[str] = ...,
    downsample: Optional[Downsample] = ...,
    quality: Optional[Literal["draft", "high"]] = ...,
    premultiplied: Optional[bool] = ...,
    order: Optional[Order] = ...,
    module: Optional[ModulePath] = ...,
) -> Tuple[npt.NDArray[np.uint8], Tuple[int, int]]: ...
def parameters(*, module: Optional[ModulePath] = ...) -> dict[str, dict[str, Any]]: ...

class Effect:
    def __init__(
        self,
        *,
        blur: Optional[Number] = ...,
        intensity: Optional[Number] = ...,
        type: Optional[str] = ...,
        color: Optional[str] = ...,
        opacity: Optional[Number] = ...,
        mode: Optional[str] = ...,
        downsample: Optional[Downsample] = ...,
        quality: Optional[Literal["draft", "high"]] = ...,
        premultiplied: Optional[bool] = ...,
        order: Optional[Order] = ...,
        module: Optional[ModulePath] = ...,
    ) -> None: ...
    def apply(self, image: npt.NDArray[Any]) -> npt.NDArray[Any]: ...
    def matte(self, image: npt.NDArray[Any]) -> Tuple[npt.NDArray[np.uint8], Tuple[int, int]]: ...
    @property
    def module(self) -> str: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Effect": ...
    def __exit__(self, *exc: object) -> None: ...
