#pragma once

// 1 when the screen is taller than wide, -1 when wider than tall, 0 when square.
int ScreenOrientation();
