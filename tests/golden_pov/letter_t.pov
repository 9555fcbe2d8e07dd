//----------------------------------------------------------------
// Output from quiltra utility V1.0 for POV-Ray 3.7
//----------------------------------------------------------------

#declare quiltra_texture = texture {
	pigment { color rgb <1, 0, 0> }
	finish { ambient 0.3 diffuse 0.7 }
}

// Simple object of actual size - use for quick render test
#declare quiltra_test_object = box {
	< -2.5,  -2.0, -0.5>, <  2.5,   2.0, 0.5>
	texture { quiltra_texture }
}

#declare quiltra_object = union {
	box { < -2.5,   1.0, -0.5>, <  2.5,   2.0, 0.5> }
	box { < -0.5,  -2.0, -0.5>, <  0.5,   1.0, 0.5> }
	texture { quiltra_texture }
}
