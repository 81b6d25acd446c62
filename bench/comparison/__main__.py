"""Runs the comparison as `python3 -m comparison` from bench/ (bench/compare does the same)."""

from .cli import main

main()
