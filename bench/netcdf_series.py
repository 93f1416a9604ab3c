#!/usr/bin/env python3
# Writes, through GDAL, a NetCDF-4 of STEPS standard-size (1380 x 1450) int16 time steps: a
# variable "elev" over (time, lat, lon) with CF time units and no data, a pattern drifting from
# one step to the next, for the benchmark of a series to pictures and a film.
# usage: netcdf_series.py PATH STEPS
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
path, steps = sys.argv[1], int(sys.argv[2])
ny, nx = 1450, 1380


def attr(obj, name, value):
    obj.CreateAttribute(name, [], gdal.ExtendedDataType.CreateString()).Write(value)


ds = gdal.GetDriverByName('netCDF').CreateMultiDimensional(path, [], ['FORMAT=NC4'])
root = ds.GetRootGroup()
f64 = gdal.ExtendedDataType.Create(gdal.GDT_Float64)
dt = root.CreateDimension('time', 'TEMPORAL', None, steps)
dy = root.CreateDimension('lat', 'HORIZONTAL_Y', None, ny)
dx = root.CreateDimension('lon', 'HORIZONTAL_X', None, nx)
t = root.CreateMDArray('time', [dt], f64)
attr(t, 'units', 'days since 2000-01-01')
t.Write(np.arange(steps, dtype=np.float64))
lat = root.CreateMDArray('lat', [dy], f64)
attr(lat, 'units', 'degrees_north')
lat.Write(np.linspace(60, 60 - 0.01 * (ny - 1), ny))
lon = root.CreateMDArray('lon', [dx], f64)
attr(lon, 'units', 'degrees_east')
lon.Write(np.linspace(0, 0.01 * (nx - 1), nx))
elev = root.CreateMDArray('elev', [dt, dy, dx], gdal.ExtendedDataType.Create(gdal.GDT_Int16))
elev.SetNoDataValueDouble(-9999)
j, i = np.mgrid[0:ny, 0:nx]
for k in range(steps):
    step = (np.sin((i + 7 * k) / 90.0) + np.cos((j - 5 * k) / 70.0)) * 500 + 1000
    step[(i // 100 + j // 100 + k) % 17 == 0] = -9999
    elev.Write(step.astype(np.int16), array_start_idx=[k, 0, 0], count=[1, ny, nx])
ds = None
