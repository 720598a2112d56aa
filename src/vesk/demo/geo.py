"""Places on the earth in the globe's frame: WGS 84, earth-centred and
earth-fixed, kilometres, z the polar axis (north), x through longitude 0.

Plain Python over linvec: a geodetic position becomes a `Vector3`, a place's
local frame a `Matrix4` world matrix whose columns are the frame's axes and
its origin."""
from __future__ import annotations

import math
from typing import Sequence

from linvec.matrix4 import Matrix4
from linvec.vector3 import Vector3

A_KM = 6378.137                    # semi-major axis
FLATTENING = 1.0 / 298.257223563
E2 = FLATTENING * (2.0 - FLATTENING)  # first eccentricity squared

Axes = Sequence[Sequence[float]]


def ecef(lat_deg: float, lon_deg: float, height_km: float = 0.0) -> Vector3:
    """The earth-centred position of a geodetic latitude, longitude and height."""
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    n = A_KM / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)
    return Vector3((n + height_km) * math.cos(lat) * math.cos(lon),
                   (n + height_km) * math.cos(lat) * math.sin(lon),
                   (n * (1.0 - E2) + height_km) * math.sin(lat))


def east_north_up(lat_deg: float, lon_deg: float) -> tuple[Vector3, Vector3, Vector3]:
    """The local east, north and up (the ellipsoid's normal) unit vectors."""
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    east = Vector3(-math.sin(lon), math.cos(lon), 0.0)
    north = Vector3(-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat))
    up = Vector3(math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))
    return east, north, up


def frame(x: Vector3, y: Vector3, z: Vector3, origin: Vector3) -> Matrix4:
    """The world matrix taking local (1, 0, 0), (0, 1, 0), (0, 0, 1) to x,
    y, z and the local origin to `origin` (linvec matrices are built from
    their columns)."""
    return Matrix4([[x.x, x.y, x.z, 0.0], [y.x, y.y, y.z, 0.0], [z.x, z.y, z.z, 0.0],
                    [origin.x, origin.y, origin.z, 1.0]])


def enu_frame(lat_deg: float, lon_deg: float, height_km: float = 0.0) -> Matrix4:
    """Local x east, y north, z up, origin at the place: the dome's frame
    (its axis of revolution is z) and an upward-looking frustum's (it looks
    along +z)."""
    east, north, up = east_north_up(lat_deg, lon_deg)
    return frame(east, north, up, ecef(lat_deg, lon_deg, height_km))


def sector_frame(lat_deg: float, lon_deg: float, height_km: float = 0.0) -> Matrix4:
    """The sensor sector's frame at a place. The sector mesh puts azimuth 0
    along -x, azimuth 90 degrees along +z and the zenith along +y; with x
    south, y up and z west (a right-handed frame, so the mesh's winding
    stays outward) azimuth 0 points north and azimuth a points to the
    compass bearing -a: see `bearings`."""
    east, north, up = east_north_up(lat_deg, lon_deg)
    return frame(-north, up, -east, ecef(lat_deg, lon_deg, height_km))


def bearings(first_deg: float, last_deg: float) -> tuple[float, float]:
    """The sector's (az_min, az_max) in radians covering the compass
    bearings first .. last (clockwise from north) in `sector_frame`."""
    return -math.radians(last_deg), -math.radians(first_deg)


def nadir_frame(lat_deg: float, lon_deg: float, height_km: float) -> Matrix4:
    """A frustum's frame at a point above a place, looking straight down
    (local +z toward the ground), x east and y south."""
    east, north, up = east_north_up(lat_deg, lon_deg)
    return frame(east, -north, -up, ecef(lat_deg, lon_deg, height_km))


def pointing_frame(origin: Vector3, direction: Vector3, up_hint: Vector3) -> Matrix4:
    """A frustum's frame at `origin` looking along `direction` (local +z),
    its local y as close to `up_hint` as the direction allows."""
    z = direction.normalized()
    x = up_hint.cross(z).normalized()
    y = z.cross(x)
    return frame(x, y, z, origin)


def sector_point(az: float, el: float, r: float) -> Vector3:
    """The sector mesh's point of azimuth, elevation (radians) and range."""
    return Vector3(-(math.cos(az) * math.cos(el)) * r, math.sin(el) * r, (math.sin(az) * math.cos(el)) * r)
