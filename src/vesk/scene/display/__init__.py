"""Whole-viewport drawing: a texture over the viewport."""
