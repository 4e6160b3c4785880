// The bar with the project, history and export commands.
import logoUrl from '../assets/logo.png';
import { RedoIcon, UndoIcon } from './icons';

export const APP_NAME = 'Kavri Rozivorev Pro';

export interface ToolbarProps {
  encoder: string;
  status: string;
  canExport: boolean;
  isExporting: boolean;
  exportProgress: number;
  onExport: () => void;
  canExportSrt: boolean;
  onExportSrt: () => void;
  onNewProject: () => void;
  hasVideo: boolean;
  isBusy: boolean;
  canUndo: boolean;
  canRedo: boolean;
  onUndo: () => void;
  onRedo: () => void;
}

export function Toolbar(props: ToolbarProps) {
  return (
    <header className="toolbar">
      <div className="toolbar__brand">
        <img className="toolbar__logo" src={logoUrl} alt="Logo" />
        <h1 className="toolbar__title">{APP_NAME}</h1>
      </div>
      {props.hasVideo && (
        <button
          type="button"
          className="toolbar__btn toolbar__btn--ghost"
          title="Start new project"
          disabled={props.isBusy}
          onClick={props.onNewProject}
        >
          New Project
        </button>
      )}
      <div className="toolbar__undo-redo">
        <button
          type="button"
          className="toolbar__btn toolbar__btn--icon"
          title="Undo (Ctrl+Z)"
          aria-label="Undo"
          disabled={!props.canUndo}
          onClick={props.onUndo}
        >
          <UndoIcon size={16} strokeWidth={2} />
        </button>
        <button
          type="button"
          className="toolbar__btn toolbar__btn--icon"
          title="Redo (Ctrl+Y)"
          aria-label="Redo"
          disabled={!props.canRedo}
          onClick={props.onRedo}
        >
          <RedoIcon size={16} strokeWidth={2} />
        </button>
      </div>
      <div className="toolbar__spacer" />
      <span className="toolbar__status" title={props.status}>
        {props.status}
      </span>
      {props.isExporting && (
        <div className="toolbar__progress" role="progressbar" aria-valuenow={props.exportProgress} aria-valuemin={0} aria-valuemax={100}>
          <div className="toolbar__progress-fill" style={{ width: `${props.exportProgress}%` }} />
        </div>
      )}
      <div className="toolbar__spacer" />
      <span className="toolbar__badge">{props.encoder}</span>
      {props.canExportSrt && (
        <button type="button" className="toolbar__btn toolbar__btn--secondary" title="Export SRT (Ctrl+S)" onClick={props.onExportSrt}>
          Export SRT
        </button>
      )}
      <button
        type="button"
        className="toolbar__btn toolbar__btn--primary"
        title="Export Video (Ctrl+E)"
        disabled={!props.canExport}
        onClick={props.onExport}
      >
        {props.isExporting ? `Exporting ${props.exportProgress}%` : 'Export Video'}
      </button>
    </header>
  );
}
