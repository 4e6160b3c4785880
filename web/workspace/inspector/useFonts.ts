// Loads the caption fonts of the fonts folders into the page, once per start:
// the list fills as soon as the backend answers, then each face is loaded and
// added to the document's fonts one after the other. The caption renderer and
// the frame exporter see these families only through this loading.
import { useEffect, useRef, useState } from 'react';
import { convertFileSrc, invoke } from '../../shell';

/** A caption font file as `get_fonts` lists it. */
export interface FontInfo {
  name: string;
  path: string;
  family_name: string;
}

/** Loads each listed face in turn; a face that fails is reported and skipped. */
export async function loadFontFaces(fonts: readonly FontInfo[]): Promise<void> {
  for (const font of fonts) {
    try {
      // Quoted, so that a file name with parentheses or quotes stays one address.
      const face = new FontFace(font.family_name, `url("${convertFileSrc(font.path)}")`);
      await face.load();
      document.fonts.add(face);
    } catch (error) {
      console.error(`Failed to load font ${font.name}:`, error);
    }
  }
}

/** The caption fonts in the order `get_fonts` answered; empty until then, and for good if it fails. */
export function useFonts(): FontInfo[] {
  const [fonts, setFonts] = useState<FontInfo[]>([]);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    invoke<FontInfo[]>('get_fonts', {}).then(
      (listed) => {
        if (!Array.isArray(listed)) {
          console.error('Failed to list the caption fonts:', listed);
          return;
        }
        setFonts(listed);
        void loadFontFaces(listed);
      },
      (error: unknown) => console.error('Failed to list the caption fonts:', error),
    );
  }, []);

  return fonts;
}
