//----------------------------------------------------------------
// Output from quiltra utility V1.0 for POV-Ray 3.7
//----------------------------------------------------------------

#declare quiltra_texture = texture {
	pigment { color rgb <1, 0, 0> }
	finish { ambient 0.3 diffuse 0.7 }
}

// Simple object of actual size - use for quick render test
#declare quiltra_test_object = box {
	< -4.5,  -2.5, -0.5>, <  4.5,   2.5, 0.5>
	texture { quiltra_texture }
}

#declare quiltra_object = union {
	cylinder { < -4.0,   2.0, -0.5>, < -4.0,   2.0, 0.5>,   1.0 }
	cylinder { < -1.0,   2.0, -0.5>, < -1.0,   2.0, 0.5>,   1.0 }
	cylinder { <  0.0,   2.0, -0.5>, <  0.0,   2.0, 0.5>,   1.0 }
	cylinder { <  1.0,   1.0, -0.5>, <  1.0,   1.0, 0.5>,   1.0 }
	cylinder { <  4.0,   1.0, -0.5>, <  4.0,   1.0, 0.5>,   1.0 }
	box { <  1.5,   0.0, -0.5>, <  3.5,   2.0, 0.5> }
	cylinder { < -4.0,  -2.0, -0.5>, < -4.0,  -2.0, 0.5>,   1.0 }
	cylinder { < -4.0,   0.0, -0.5>, < -4.0,   0.0, 0.5>,   1.0 }
	box { < -5.0,  -1.5, -0.5>, < -3.0,  -0.5, 0.5> }
	cylinder { < -1.0,  -2.0, -0.5>, < -1.0,  -2.0, 0.5>,   1.0 }
	cylinder { <  1.0,  -2.0, -0.5>, <  1.0,  -2.0, 0.5>,   1.0 }
	cylinder { < -1.0,  -1.0, -0.5>, < -1.0,  -1.0, 0.5>,   1.0 }
	cylinder { <  1.0,  -1.0, -0.5>, <  1.0,  -1.0, 0.5>,   1.0 }
	difference {
		box { < -2.0,  -3.0, -0.5>, <  2.0,   0.0, 0.5> }
		box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <1.1, 1.1, 1.1> translate < -2.0,  -3.0, 0.0> }
		box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <1.1, 1.1, 1.1> translate <  2.0,  -3.0, 0.0> }
		box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <1.1, 1.1, 1.1> translate < -2.0,   0.0, 0.0> }
		box { <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5> scale <1.1, 1.1, 1.1> translate <  2.0,   0.0, 0.0> }
	}
	texture { quiltra_texture }
}
