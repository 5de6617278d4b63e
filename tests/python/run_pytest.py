"""Runs one of the package's test files with pytest, or skips naming
pytest's Debian package where it is missing."""

import sys

try:
    import pytest
except ImportError:
    print("needs Debian package python3-pytest")
    sys.exit(0)

sys.exit(pytest.main(["-q", "-rs", "-p", "no:cacheprovider", *sys.argv[1:]]))
