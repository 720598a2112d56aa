"""Renderables drawn into a scene: translucent frustums, and the far-first batch
that draws translucent requests from far to near."""
