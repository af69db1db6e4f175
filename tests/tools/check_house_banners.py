"""The house banners of the sample content draw every shape inside the picture: the banner is
shown whole, so a shape past an edge is cut off on the screen."""

import importlib.machinery
import importlib.util
import os
import sys
import unittest
import xml.etree.ElementTree as ET

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
loader = importlib.machinery.SourceFileLoader("content", os.path.join(ROOT, "scripts", "content"))
content = importlib.util.module_from_spec(importlib.util.spec_from_loader("content", loader))
loader.exec_module(content)

SVG = "{http://www.w3.org/2000/svg}"


def bounds(shape):
    n = lambda name: float(shape.get(name))  # noqa: E731
    if shape.tag == SVG + "rect":
        return n("x"), n("y"), n("x") + n("width"), n("y") + n("height")
    if shape.tag == SVG + "circle":
        return n("cx") - n("r"), n("cy") - n("r"), n("cx") + n("r"), n("cy") + n("r")
    return None


class HouseBanners(unittest.TestCase):
    def test_every_shape_lies_inside_the_banner(self):
        for unit, args in content.HOUSE_BANNERS.items():
            root = ET.fromstring(content.house_banner_svg(*args))
            w, h = float(root.get("width")), float(root.get("height"))
            shapes = [s for s in root.iter() if bounds(s) is not None]
            self.assertGreater(len(shapes), 3, unit)
            for shape in shapes:
                left, top, right, bottom = bounds(shape)
                with self.subTest(unit=unit, shape=shape.attrib):
                    self.assertGreaterEqual(left, 0)
                    self.assertGreaterEqual(top, 0)
                    self.assertLessEqual(right, w)
                    self.assertLessEqual(bottom, h)


if __name__ == "__main__":
    unittest.main()
