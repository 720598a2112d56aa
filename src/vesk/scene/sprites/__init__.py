"""Sprites: atlases loaded from an image and a description file, and the
batch that draws many sprites with one draw call."""
