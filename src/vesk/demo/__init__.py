"""The demo: the earth from orbit with sensor volumes, picking and UI
windows, drawn by the package's own objects.

    python -m vesk demo --out scene.png [--size WxH] [--pick X,Y]...
    python -m vesk demo --window [--frames N]

`vesk.demo.scene.DemoScene` builds and draws the whole scene on the current
GL context; `vesk.demo.headless` renders it on the hidden context and writes
a PNG; `vesk.demo.live` shows it in a GLFW window (the optional `glfw`
package, imported only there)."""
